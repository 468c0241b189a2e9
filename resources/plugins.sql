-- The plug-ins database as the package ships it: reminders of plug-in items,
-- cars and driving-restriction rules, birthdays, the safe-period settings and
-- the constellation people. First start copies this file into Documents.
--
-- Defaults chosen once for columns that inserts may leave out:
--   * sync_state DEFAULT NULL (counts as in step with the server).
--   * flags, counters, ids and times DEFAULT 0 (a missing date is 0 ms);
--     texts DEFAULT NULL, except birthday.calendar_type 'S' (solar).
--   * plugin_alarm.alarm_id DEFAULT 2, the kind every plug-in reminder uses.
--   * car.show_in_calendar DEFAULT 1, as the add-car template has it;
--     safe_period's four alarm switches DEFAULT 1, as the start-up step adds
--     them to older databases.
-- Every id comes from an AUTOINCREMENT sequence (birthdays restart theirs
-- through sqlite_sequence when the account's data is wiped).

-- One row per reminder; plugin 1 is a birthday, 2 a car, and plugin_id the
-- item's id in its own table.
CREATE TABLE plugin_alarm (
  id INTEGER PRIMARY KEY AUTOINCREMENT NOT NULL,
  created bigint DEFAULT 0,
  modified bigint DEFAULT 0,
  sync_state char(1) DEFAULT NULL,
  plugin_id int DEFAULT 0,
  plugin int DEFAULT 0,
  owner_id bigint DEFAULT 0,
  alarm_id int DEFAULT 2,
  next_alarm bigint DEFAULT 0,
  before_minutes int DEFAULT 0
);

CREATE TABLE car (
  id INTEGER PRIMARY KEY AUTOINCREMENT NOT NULL,
  owner_id bigint DEFAULT 0,
  created bigint DEFAULT 0,
  modified bigint DEFAULT 0,
  description varchar(256) DEFAULT NULL,
  license_plates varchar(32) DEFAULT NULL,
  icon_id int DEFAULT 0,
  show_in_calendar tinyint(1) DEFAULT 1,
  only_today tinyint(1) DEFAULT 0
);

-- content: the restricted tail digits per weekday, "1:6-2:7-3:8-4:9-5:0".
CREATE TABLE trail_number_limit_case (
  id INTEGER PRIMARY KEY AUTOINCREMENT NOT NULL,
  start_time bigint DEFAULT 0,
  end_time bigint DEFAULT 0,
  content varchar(256) DEFAULT NULL,
  case_type int DEFAULT 0,
  uuid varchar(64) DEFAULT NULL
);

CREATE TABLE limit_case_except (
  id INTEGER PRIMARY KEY AUTOINCREMENT NOT NULL,
  except_date bigint DEFAULT 0,
  case_id bigint DEFAULT 0
);

-- month and day are Gregorian for a solar record ('S'), lunar for a lunar
-- one ('L').
CREATE TABLE birthday (
  id INTEGER PRIMARY KEY AUTOINCREMENT NOT NULL,
  created bigint DEFAULT 0,
  modified bigint DEFAULT 0,
  birthday bigint DEFAULT 0,
  next_birthday bigint DEFAULT 0,
  month int DEFAULT 0,
  day int DEFAULT 0,
  sync_state char(1) DEFAULT NULL,
  name varchar(256) DEFAULT NULL,
  gender varchar(16) DEFAULT NULL,
  constellation int DEFAULT 0,
  note text DEFAULT NULL,
  mobile varchar(64) DEFAULT NULL,
  owner_id bigint DEFAULT 0,
  calendar_type char(1) DEFAULT 'S',
  uuid varchar(36) DEFAULT NULL,
  ignore_year tinyint(1) DEFAULT 0,
  show_in_calendar tinyint(1) DEFAULT 0,
  only_today tinyint(1) DEFAULT 0
);

-- A single row of settings.
CREATE TABLE safe_period (
  id INTEGER PRIMARY KEY AUTOINCREMENT NOT NULL,
  owner_id bigint DEFAULT 0,
  created bigint DEFAULT 0,
  modified bigint DEFAULT 0,
  description varchar(256) DEFAULT NULL,
  menstrual_cycle int DEFAULT 0,
  menstrual_period int DEFAULT 0,
  last_menstrual_date bigint DEFAULT 0,
  show_in_calendar tinyint(1) DEFAULT 0,
  only_today tinyint(1) DEFAULT 0,
  alarm_menstrual tinyint(1) DEFAULT 1,
  alarm_safe tinyint(1) DEFAULT 1,
  alarm_ovulation tinyint(1) DEFAULT 1,
  alarm_cyophoria tinyint(1) DEFAULT 1
);

CREATE TABLE constellation (
  id INTEGER PRIMARY KEY AUTOINCREMENT NOT NULL,
  created bigint DEFAULT 0,
  modified bigint DEFAULT 0,
  name varchar(256) DEFAULT NULL,
  xingzuo varchar(32) DEFAULT NULL,
  birthday varchar(16) DEFAULT NULL,
  show tinyint(1) DEFAULT 0,
  userid int DEFAULT 0,
  sex int DEFAULT 0,
  flag varchar(64) DEFAULT NULL
);
