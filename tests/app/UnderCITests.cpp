#include "tests/support/ScopedEnvironment.h"
#include "tests/support/UnderCI.h"

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>
#include <optional>
#include <string>

namespace daymark {
namespace {

// Any CI service's value of CI makes a case that cannot run fail; only an
// unset or empty one lets it be left out.
TEST(UnderCI, AnyValueOfCIMakesACaseThatCannotRunFail)
{
    struct Case {
        std::optional<std::string> value;
        bool underCI;
    };
    const Case cases[] = { { std::nullopt, false }, { "", false }, { "true", true }, { "1", true }, { "yes", true },
        { "false", true } };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value.value_or("(unset)"));
        test::ScopedEnvironmentVariable ci("CI", c.value);
        EXPECT_EQ(test::underCI(), c.underCI);
        EXPECT_TRUE(test::canRunHere("a case with all it needs", nullptr));
        if (c.underCI)
            EXPECT_NONFATAL_FAILURE(test::canRunHere("a case", "no display"), "a case: no display");
        else
            EXPECT_FALSE(test::canRunHere("a case", "no display"));
    }
}

}
}
