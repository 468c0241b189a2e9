-- The day-fortune cache of the constellation plug-in as the package ships
-- it: empty. The plug-in copies this file into Documents and adds a month of
-- downloaded fortunes at a time, one row per sign and day.
--
-- time: the day's local 00:00 in milliseconds since 1970 as the server sends
-- it; a fortune without it cannot be found again, so it is refused (and its
-- month with it).
-- title: the five scores, summary: the lucky colour and thing, as shown.
-- One row per sign and day: a day stored again replaces its row.
CREATE TABLE xz_instance (
  id INTEGER PRIMARY KEY AUTOINCREMENT NOT NULL,
  time bigint NOT NULL,
  title varchar(256) DEFAULT NULL,
  xingzuo varchar(32) DEFAULT NULL,
  summary varchar(256) DEFAULT NULL
);
CREATE UNIQUE INDEX xz_instance_sign_day ON xz_instance (xingzuo, time);
