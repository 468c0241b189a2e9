// Reading a 5,000-person address book (a folder of vCard files) into the
// contacts reader's sorted list with the pinyin of every name, the name
// cache cold, beside ICU's "Han-Latin" transliterator over the same names:
// the floor a general-purpose romaniser gives for the pinyin part alone.

#include "bench/BenchWorld.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/World.h"
#include "social/InitContactPinyinData.h"

#include <benchmark/benchmark.h>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <unicode/translit.h>
#include <unicode/unistr.h>
#include <vector>

namespace {

namespace fs = std::filesystem;
using namespace daymark;

constexpr int kPeople = 5000;
constexpr int kPeoplePerFile = 100;

// Common family names and name characters, so that the names look like a
// real book's: a one-character family name and one or two given characters.
const char* const kFamily[] = { "王", "李", "张", "刘", "陈", "杨", "黄", "赵", "吴", "周", "徐", "孙", "马", "朱",
    "胡", "郭", "何", "高", "林", "罗", "郑", "梁", "谢", "宋", "唐", "许", "韩", "冯", "邓", "曹" };
const char* const kGiven[] = { "伟", "芳", "娜", "敏", "静", "丽", "强", "磊", "军", "洋", "勇", "艳", "杰", "娟", "涛",
    "明", "超", "秀", "霞", "平", "刚", "桂", "英", "华", "玉", "兰", "文", "辉", "建", "国", "海", "云", "峰", "鑫",
    "宇", "浩", "晨", "欣", "怡", "婷" };

std::string nameOf(int i)
{
    constexpr int families = sizeof kFamily / sizeof *kFamily;
    constexpr int givens = sizeof kGiven / sizeof *kGiven;
    std::string name = kFamily[(i * 7) % families];
    name += kGiven[(i * 13) % givens];
    if (i % 3 != 0)
        name += kGiven[(i * 31 + 5) % givens];
    // A few Latin and mixed names, as books hold them.
    if (i % 50 == 0)
        name = "Tom " + name;
    return name;
}

class ContactsWorld {
public:
    ContactsWorld()
    {
        fs::path folder = fs::path(World::current().home()) / ContactsSource::folderName;
        fs::create_directories(folder);
        for (int file = 0; file < kPeople / kPeoplePerFile; ++file) {
            std::ofstream out(folder / ("book" + std::to_string(file) + ".vcf"));
            for (int k = 0; k < kPeoplePerFile; ++k) {
                int i = file * kPeoplePerFile + k;
                std::string name = nameOf(i);
                names.push_back(name);
                out << "BEGIN:VCARD\r\nVERSION:3.0\r\nN:;" << name << ";;;\r\nFN:" << name << "\r\n"
                    << "TEL;TYPE=CELL:138" << 10000000 + i << "\r\n";
                if (i % 4 == 0)
                    out << "TEL;TYPE=WORK:010-" << 60000000 + i << "\r\n";
                out << "END:VCARD\r\n";
            }
        }
    }

    bench::BenchWorld store;
    std::vector<std::string> names;
};

ContactsWorld& contactsWorld()
{
    static ContactsWorld world;
    return world;
}

struct Finished final : InitContactPinyinDataDelegate {
    bool finished { false };
    void delegateReadContactsFinished() override { finished = true; }
};

void BM_ReadAddressBookWithPinyin(benchmark::State& state)
{
    ContactsWorld& world = contactsWorld();
    std::size_t entries = 0;
    for (auto _ : state) {
        state.PauseTiming();
        // A cold run: no name cache, no list to compare with.
        InitContactPinyinData reader(World::current());
        fs::remove(reader.getCachFileName(InitContactPinyinData::pinyinFileName));
        Finished finished;
        reader.setDelegate(&finished);
        state.ResumeTiming();
        reader.readPhonebookContacts();
        RunLoop::main().runUntil([&] { return finished.finished; }, -1);
        entries = reader.contacts() ? reader.contacts()->size() : 0;
        benchmark::DoNotOptimize(entries);
    }
    state.counters["people"] = static_cast<double>(world.names.size());
    state.counters["entries"] = static_cast<double>(entries);
}
BENCHMARK(BM_ReadAddressBookWithPinyin)->Unit(benchmark::kMillisecond);

void BM_IcuHanLatinOverTheSameNames(benchmark::State& state)
{
    ContactsWorld& world = contactsWorld();
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::Transliterator> transliterator(
        icu::Transliterator::createInstance("Han-Latin", UTRANS_FORWARD, status));
    if (U_FAILURE(status) || !transliterator) {
        state.SkipWithError("no Han-Latin transliterator");
        return;
    }
    for (auto _ : state) {
        std::size_t length = 0;
        for (const auto& name : world.names) {
            icu::UnicodeString text = icu::UnicodeString::fromUTF8(name);
            transliterator->transliterate(text);
            length += static_cast<std::size_t>(text.length());
        }
        benchmark::DoNotOptimize(length);
    }
    state.counters["people"] = static_cast<double>(world.names.size());
}
BENCHMARK(BM_IcuHanLatinOverTheSameNames)->Unit(benchmark::kMillisecond);

}
