-- contacts.sqlite: the character-to-pinyin table that the contact and
-- friend pickers sort names by, filled by the build from the Unihan
-- readings (tools/make_pinyin), and the pickers' cache of whole names.

-- word: the character's UTF-16 code unit in upper-case hexadecimal without
-- leading zeros; count: its frequency, above 2 for the preloaded characters.
CREATE TABLE chinese_character_to_pinyin2 (
  word text NOT NULL,
  pinyin text NOT NULL,
  count integer NOT NULL DEFAULT 0
);
CREATE INDEX chinese_character_to_pinyin2_word_index ON chinese_character_to_pinyin2 (word);

-- The same statement as the store's connect step, which makes the table
-- in a file that predates it.
CREATE TABLE IF NOT EXISTS contacts (id INTEGER PRIMARY KEY AUTOINCREMENT NOT NULL, phrase varchar(24) NOT NULL, pinyin varchar(48) NOT NULL, phone varchar(24) NULL, uploaded tinyint(1) NOT NULL);
