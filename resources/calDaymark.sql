-- The main database as the package ships it: calendars, schedules and their
-- child rows, the expansion state and instances, notes, users and the schema
-- version. First start copies this file into Documents; the start-up steps
-- then find every table, column and index already there.
--
-- Defaults chosen once for columns that inserts may leave out:
--   * sync_state DEFAULT NULL everywhere: a row stored without a state (a
--     calendar or schedule received from the server) counts as in step ("O").
--   * calendar.display DEFAULT 1: a calendar received from the server shows
--     in the views until the user hides it.
--   * flags, counters, ids and times DEFAULT 0 (a missing date is 0 ms);
--     texts DEFAULT NULL, except schedule.calendar_type 'S' (solar) and
--     calendar.color '' (no colour of its own).
--   * calendar.access_type DEFAULT 3, the owner's full right, which the
--     default calendar also has; schedule_alarm.alarm_id DEFAULT 2, the
--     alarm kind that every reminder of the system uses.
-- Ids come from AUTOINCREMENT sequences, so the account wipes can restart
-- them through sqlite_sequence. No column is NOT NULL beyond what the
-- start-up statements declare, so an insert never fails on a field that a
-- record happens to leave empty.

CREATE TABLE calendar (
  id INTEGER PRIMARY KEY AUTOINCREMENT NOT NULL,
  title varchar(256) DEFAULT NULL,
  owner_id bigint DEFAULT 0,
  created bigint DEFAULT 0,
  modified bigint DEFAULT 0,
  location varchar(256) DEFAULT NULL,
  description text DEFAULT NULL,
  timezone varchar(64) DEFAULT NULL,
  is_primary tinyint(1) DEFAULT 0,
  is_public tinyint(1) DEFAULT 0,
  pub_status_only tinyint(1) DEFAULT 0,
  searchable tinyint(1) DEFAULT 0,
  data_domain varchar(64) DEFAULT NULL,
  calendar_type int DEFAULT 0,
  sync_state char(1) DEFAULT NULL,
  uuid varchar(36) DEFAULT NULL,
  access_type int DEFAULT 3,
  display tinyint(1) DEFAULT 1,
  color varchar(16) DEFAULT ''
);
CREATE UNIQUE INDEX unique_calendar_uuid_index ON calendar (uuid);

-- Other accounts' rights on a calendar.
CREATE TABLE calendar_user (
  id INTEGER PRIMARY KEY AUTOINCREMENT NOT NULL,
  user_id bigint DEFAULT 0,
  calendar_id bigint DEFAULT 0,
  access_type int DEFAULT 0
);

CREATE TABLE schedule (
  id INTEGER PRIMARY KEY AUTOINCREMENT NOT NULL,
  calendar_id bigint DEFAULT 0,
  owner_id bigint DEFAULT 0,
  created bigint DEFAULT 0,
  modified bigint DEFAULT 0,
  start_time bigint DEFAULT 0,
  timezone varchar(64) DEFAULT NULL,
  duration int DEFAULT 0,
  allday_event tinyint(1) DEFAULT 0,
  access_type int DEFAULT 0,
  status_busy tinyint(1) DEFAULT 0,
  calendar_type char(1) DEFAULT 'S',
  title varchar(1024) DEFAULT NULL,
  location varchar(256) DEFAULT NULL,
  description text DEFAULT NULL,
  url varchar(1024) DEFAULT NULL,
  check_completed tinyint(1) DEFAULT 0,
  repeat_type int DEFAULT 0,
  repeat_finished tinyint(1) DEFAULT 0,
  repeat_stop_time bigint DEFAULT 0,
  repeat_count int DEFAULT 0,
  repeat_frequency int DEFAULT 0,
  repeat_month varchar(64) DEFAULT NULL,
  repeat_monthday varchar(128) DEFAULT NULL,
  repeat_day varchar(64) DEFAULT NULL,
  repeat_weekno varchar(64) DEFAULT NULL,
  repeat_yearday varchar(128) DEFAULT NULL,
  sync_state char(1) DEFAULT NULL,
  uuid varchar(36) DEFAULT NULL,
  -- Added by the start-up step to databases of older releases, with this
  -- declaration.
  calendar_uuid varchar(36)
);
CREATE UNIQUE INDEX unique_schedule_uuid_index ON schedule (uuid);

-- Other accounts on a schedule; the store only deletes its rows with their
-- schedule.
CREATE TABLE schedule_user (
  id INTEGER PRIMARY KEY AUTOINCREMENT NOT NULL,
  schedule_id bigint DEFAULT 0,
  user_id bigint DEFAULT 0,
  access_type int DEFAULT 0
);

CREATE TABLE schedule_exception (
  id INTEGER PRIMARY KEY AUTOINCREMENT NOT NULL,
  created bigint DEFAULT 0,
  modified bigint DEFAULT 0,
  schedule_id bigint DEFAULT 0,
  except_date bigint DEFAULT 0
);

CREATE TABLE schedule_share (
  id INTEGER PRIMARY KEY AUTOINCREMENT NOT NULL,
  created bigint DEFAULT 0,
  modified bigint DEFAULT 0,
  schedule_id bigint DEFAULT 0,
  fullname varchar(256) DEFAULT NULL,
  mobile varchar(64) DEFAULT NULL,
  contact_id bigint DEFAULT 0,
  sync_state char(1) DEFAULT NULL,
  send_state char(1) DEFAULT NULL
);

CREATE TABLE schedule_alarm (
  id INTEGER PRIMARY KEY AUTOINCREMENT NOT NULL,
  created bigint DEFAULT 0,
  modified bigint DEFAULT 0,
  schedule_id bigint DEFAULT 0,
  alarm_id bigint DEFAULT 2,
  before_minutes int DEFAULT 0,
  user_id bigint DEFAULT 0,
  next_alarm bigint DEFAULT 0,
  sync_state char(1) DEFAULT NULL
);
-- A schedule's alarms, exceptions and shares are read by its id.
CREATE INDEX schedule_alarm_schedule_index ON schedule_alarm(schedule_id);
CREATE INDEX schedule_exception_schedule_index ON schedule_exception(schedule_id);
CREATE INDEX schedule_share_schedule_index ON schedule_share(schedule_id);

-- The expansion state and the instances, declared exactly as the start-up
-- step makes them on databases of older releases ("t bigint" included).
CREATE TABLE schedule_expand (
  id INTEGER PRIMARY KEY AUTOINCREMENT NOT NULL,
  expand_to_date bigint NOT NULL,
  instance_count int NOT NULL DEFAULT 0,
  is_done tinyint NOT NULL DEFAULT 0,
  schedule_id bigint NOT NULL,
  register_alarm_date t bigint DEFAULT 0,
  alarm_finished tinyint DEFAULT 0
);

CREATE TABLE schedule_instance (
  time_stamp bigint NOT NULL,
  schedule_id int NOT NULL,
  calendar_id int DEFAULT 0,
  duration int DEFAULT 0
);
-- The views' range queries read time, calendar and schedule from the index
-- alone.
CREATE INDEX schedule_instance_timestamp_index ON schedule_instance(time_stamp, calendar_id, schedule_id);
-- Saving, re-expanding and removing a schedule delete its instances by
-- schedule id; without this index each of them reads the whole table.
CREATE INDEX schedule_instance_schedule_index ON schedule_instance(schedule_id);

CREATE TABLE note (id INTEGER PRIMARY KEY AUTOINCREMENT NOT NULL,created bigint NOT NULL DEFAULT 0,modified bigint NOT NULL DEFAULT 0,sync_state char(1) DEFAULT NULL,title varchar(1024),owner_id bigint NOT NULL,state tinyint(4) NULL,priority tinyint(4) DEFAULT NULL,finish_time bigint DEFAULT NULL,deadline bigint DEFAULT NULL,tags varchar(80) DEFAULT NULL,seq int DEFAULT NULL,uuid varchar(36) );
CREATE UNIQUE INDEX unique_note_uuid_index ON note (uuid);

-- Account names and their ids on the server.
CREATE TABLE user (
  id INTEGER PRIMARY KEY AUTOINCREMENT NOT NULL,
  username varchar(128) DEFAULT NULL,
  user_id bigint DEFAULT 0
);

-- The schema version: the database ships at the current version, so the
-- start-up migration leaves it alone.
CREATE TABLE version (id INTEGER NOT NULL );
INSERT INTO version (id) VALUES (5);
