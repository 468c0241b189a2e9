-- festival.sqlite: the registry of installed festival packs, copied into
-- Caches at start-up. tools/make_festival_packs adds the rows of the packs
-- that ship with the package (festival_pack.sql gives their files).
--
-- ID is the row id, never reused: the days of a pack carry it as cat_id,
-- so a removed pack's id must not come back for another one.
-- A new pack is shown in the calendar until the user hides it: the insert
-- of an installed pack leaves showInCalendar to its default.
-- created and modified: milliseconds since 1970-01-01 UTC.
CREATE TABLE festival (
  ID integer PRIMARY KEY AUTOINCREMENT,
  created integer,
  modified integer,
  name text NOT NULL,
  databaseName text,
  url text,
  version text,
  label text,
  showInCalendar integer NOT NULL DEFAULT 1,
  color text,
  iconUrl text,
  iconRsid integer
);
CREATE UNIQUE INDEX festival_name_index ON festival (name);
