-- One festival pack file (solar.sqlite, lunar.sqlite, term.sqlite, and the
-- packs the download server offers have the same two tables).
-- time: milliseconds since 1970-01-01 UTC of the day's 00:00 in China
-- (UTC+8): the date it names in every zone; the store finds a date's rows
-- from the Beijing midnight of that date on.
-- cat_id: ID of the pack's row in festival.sqlite.
CREATE TABLE holiday (
  id integer PRIMARY KEY,
  name text NOT NULL,
  time integer NOT NULL,
  cat_id integer,
  desc_id integer
);
CREATE INDEX holiday_time_index ON holiday (time);

CREATE TABLE description (
  id integer PRIMARY KEY,
  desc text,
  url text
);
