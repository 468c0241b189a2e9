-- common.sqlite: the read-only festival and almanac tables that ship with
-- the package. The store only reads them (CalendarManager::listFestival,
-- almanacDictionary, luckyDaysArray); the build fills them from
-- festivals.sql and from the generated almanac rows.

-- type 1: a Gregorian day, date "MMDD";
-- type 2: the n-th weekday of a Gregorian month, date "MMnW" (n 1-4, or 5
--         for the last one; W 0 Sunday ... 6 Saturday);
-- type 3: a lunar day, date "MMDD" (a leap month counts as its number).
CREATE TABLE festival (
  id integer PRIMARY KEY NOT NULL,
  type integer NOT NULL,
  date text NOT NULL,
  name text NOT NULL
);

-- One row per day; date is year * 10000 + month * 100 + day.
CREATE TABLE huangli (
  date integer NOT NULL,
  y text,
  j text,
  c text,
  s text,
  ch text,
  zc text,
  ts text
);
CREATE UNIQUE INDEX huangli_date_index ON huangli (date);
