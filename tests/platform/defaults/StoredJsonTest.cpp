#include "platform/defaults/StoredJson.h"

#include <gtest/gtest.h>

#include <string>

using namespace zelvo;
using Fault = StoredJson::Fault;

TEST(StoredJson, LimitsAreCheckedBeforeParsing) {
    const std::string deepValid = std::string(200000, '[') + std::string(200000, ']');
    struct Case {
        const char* name;
        std::string bytes;
        Fault fault;
    };
    const Case cases[] = {
        {"plain object", R"({"a": [1, {"b": "[[[["}]})", Fault::none},
        {"brackets inside text do not count", "{\"a\": \"" + std::string(1000, '[') + "\"}", Fault::none},
        {"escaped quote keeps the text open", R"({"a": "\"[[[[[[["})", Fault::none},
        {"64 levels", std::string(64, '[') + std::string(64, ']'), Fault::none},
        {"65 levels", std::string(65, '[') + std::string(65, ']'), Fault::tooDeep},
        {"200000 levels", deepValid, Fault::tooDeep},
        {"only brackets", std::string(1024 * 1024, '['), Fault::tooDeep},
        {"over the size", std::string(StoredJson::kMaxBytes + 1, ' '), Fault::tooLarge},
        {"truncated", R"({"a": [1, 2)", Fault::notJson},
        {"empty", "", Fault::notJson},
        {"number beyond a double", R"({"prompterFont": 1e400})", Fault::notJson},
        {"negative number beyond a double", R"({"a": [-1e400]})", Fault::notJson},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto parsed = StoredJson::parse<nlohmann::json>(c.bytes);
        EXPECT_EQ(parsed.fault, c.fault);
        EXPECT_EQ(parsed.value.has_value(), c.fault == Fault::none);
    }
}

TEST(StoredJson, CompleteMembersBeforeTheDamageAreKept) {
    struct Case {
        const char* name;
        std::string bytes;
        std::string kept;
    };
    const Case cases[] = {
        {"cut inside the third entry", R"({"a": {"x": 1}, "b": {"y": [1, 2]}, "c": {"z)", R"({"a": {"x": 1}, "b": {"y": [1, 2]}})"},
        {"cut after a whole entry", R"({"a": {"x": 1}, "b": {"y": 2})", R"({"a": {"x": 1}, "b": {"y": 2}})"},
        {"cut after a comma", R"({"a": {"x": 1},)", R"({"a": {"x": 1}})"},
        {"damage in the middle", R"({"a": {"x": 1}, "b": {"y": nope}, "c": {}})", R"({"a": {"x": 1}})"},
        {"damage in the first entry", R"({"a": {"x": )", "{}"},
        {"comma inside text", R"({"a": {"x": "1,2"}, "b": {"y)", R"({"a": {"x": "1,2"}})"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto parsed = StoredJson::parse<nlohmann::json>(c.bytes);
        ASSERT_EQ(parsed.fault, Fault::notJson);
        const auto kept = StoredJson::completeMembersBefore(c.bytes, parsed.errorPosition);
        ASSERT_TRUE(kept.has_value());
        EXPECT_EQ(nlohmann::json::parse(*kept), nlohmann::json::parse(c.kept));
    }
    EXPECT_FALSE(StoredJson::completeMembersBefore("[1, 2", 5).has_value());
    EXPECT_FALSE(StoredJson::completeMembersBefore("", 0).has_value());
}
