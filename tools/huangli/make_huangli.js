// Writes the rows of the almanac table `huangli` of common.sqlite as SQL:
//
//   node make_huangli.js OUTPUT.sql FIRST LAST      (days as YYYY-MM-DD)
//
// one row per Gregorian day from FIRST to LAST, both included, with the
// almanac of lunar-javascript (the version pinned by package-lock.json,
// found through NODE_PATH). The columns hold:
//   y   宜: the day's suitable activities, joined by one blank
//   j   忌: the activities to avoid, joined the same way
//   c   冲: the zodiac animal the day clashes with (鼠)
//   s   煞: the direction of the day's sha (北)
//   ch  the day's officer of the twelve (建 除 满 平 定 执 破 危 成 收 开 闭):
//       the library has no separate "Cheng" entry and this is the closest
//   zc  正冲: the stem-branch the day clashes with (庚子)
//   ts  胎神: where the foetus god stays that day (厨灶碓房内东)
// A day without suitable or unsuitable activities would leave the almanac
// page and the lucky-day search without data, so it stops the build, as
// does any other failure; the output appears only when complete.

'use strict';

const fs = require('fs');

function fail(message) {
    process.stderr.write(`make_huangli: ${message}\n`);
    process.exit(1);
}

let Solar;
try {
    ({ Solar } = require('lunar-javascript'));
} catch (error) {
    fail(`cannot load lunar-javascript (is it installed under NODE_PATH?): ${error.message}`);
}

function parseDay(text) {
    const match = /^(\d{4})-(\d{2})-(\d{2})$/.exec(text || '');
    if (!match)
        fail(`not a day: ${text}`);
    return Solar.fromYmd(Number(match[1]), Number(match[2]), Number(match[3]));
}

function quote(text) {
    return `'${String(text).replace(/'/g, "''")}'`;
}

function rowOf(solar) {
    const lunar = solar.getLunar();
    const yi = lunar.getDayYi().join(' ');
    const ji = lunar.getDayJi().join(' ');
    if (!yi || !ji)
        fail(`no 宜 or 忌 for ${solar.toYmd()}`);
    const date = solar.getYear() * 10000 + solar.getMonth() * 100 + solar.getDay();
    const texts = [
        yi,
        ji,
        lunar.getDayChongShengXiao(),
        lunar.getDaySha(),
        lunar.getZhiXing(),
        lunar.getDayChongGan() + lunar.getDayChong(),
        lunar.getDayPositionTai(),
    ];
    return `(${date},${texts.map(quote).join(',')})`;
}

function main(argv) {
    if (argv.length !== 3)
        fail('usage: make_huangli.js OUTPUT.sql FIRST LAST');
    const [output, firstText, lastText] = argv;
    const last = parseDay(lastText).toYmd();
    let day = parseDay(firstText);
    if (day.toYmd() > last)
        fail(`the range ${firstText} .. ${lastText} is empty`);

    const lines = [];
    let batch = [];
    const flush = () => {
        lines.push(`INSERT INTO huangli (date,y,j,c,s,ch,zc,ts) VALUES\n${batch.join(',\n')};`);
        batch = [];
    };
    for (; day.toYmd() <= last; day = day.next(1)) {
        batch.push(rowOf(day));
        if (batch.length === 500)
            flush();
    }
    if (batch.length)
        flush();

    const partial = `${output}.partial`;
    fs.writeFileSync(partial, lines.join('\n') + '\n');
    fs.renameSync(partial, output);
}

main(process.argv.slice(2));
