-- The day index: one row per Gregorian day with its lunar date and the
-- running counts that the repeat rules step by. tools/make_lunar_solar fills
-- it from the lunar calendar and adds the start-up indexes; every column is
-- an integer, and the generator documents what each count starts from.
CREATE TABLE lunar_solar (
  id INTEGER PRIMARY KEY NOT NULL,
  solar_year int NOT NULL,
  solar_month int NOT NULL,
  solar_day int NOT NULL,
  solar_weekday int NOT NULL,
  solar_week_count int NOT NULL,
  solar_day_backwards int NOT NULL,
  solar_week_month int NOT NULL,
  solar_week_month_backwards int NOT NULL,
  lunar_year int NOT NULL,
  lunar_month int NOT NULL,
  lunar_day int NOT NULL,
  lunar_month_count int NOT NULL,
  -- 1 on the days of a leap month (whose lunar_month is the month it
  -- follows), else 0.
  lunar_leap int NOT NULL DEFAULT 0
);
