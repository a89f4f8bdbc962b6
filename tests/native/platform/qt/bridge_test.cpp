/*
 * Checks how `answer_call` turns a command name and argument text into a JSON answer. Each test
 * passes a handler standing in for the commands and parses the answer back. Deep nesting must
 * reach the handler, while broken or overlong text must be answered with an error and the handler
 * left uncalled.
 */
#include "platform/qt/bridge.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>

namespace talvane::platform::qt {
namespace {

using nlohmann::json;

// The arguments as the document's text gives them, nested as deep as it likes.
QString nested(int depth) {
  // A depth of 2 ends the text with `"x":[[]]}`, so the arrays are balanced and the whole stays
  // valid JSON at any depth.
  return QString::fromStdString(R"({"key":"APIdevkey01","secret":")" + std::string(40, 's') + R"(","x":)" +
                                std::string(depth, '[') + std::string(depth, ']') + "}");
}

TEST(BridgeAnswer, DeeplyNestedArgumentsAreAnsweredLikeAnyOthers) {
  int calls = 0;
  const CommandHandler handler = [&](std::string_view name, const json& args) {
    ++calls;
    EXPECT_EQ(name, "local_lab");
    EXPECT_TRUE(args.contains("x"));
    // A false value is still a success: the answer is `ok` true with `value` false, not an error.
    return Result<json>::ok(false);
  };
  for (int depth : {1, 1000, 100000}) {
    const auto answer = json::parse(answer_call(handler, QStringLiteral("local_lab"), nested(depth)).toStdString());
    EXPECT_EQ(answer, json({{"ok", true}, {"value", false}})) << depth;
  }
  EXPECT_EQ(calls, 3);
}

TEST(BridgeAnswer, ArgumentsThatAreNotJsonAreRefusedBeforeTheCommand) {
  const CommandHandler handler = [](std::string_view, const json&) -> Result<json> {
    ADD_FAILURE() << "the command ran";
    return Result<json>::ok(nullptr);
  };
  const auto answer =
      json::parse(answer_call(handler, QStringLiteral("invites"), QStringLiteral("{\"key\":")).toStdString());
  EXPECT_EQ(answer, json({{"ok", false}, {"error", "invalid args for command `invites`: the arguments are not JSON"}}));
}

TEST(BridgeAnswer, ArgumentsFarTooLongAreRefusedBeforeTheyAreRead) {
  const CommandHandler handler = [](std::string_view, const json&) -> Result<json> {
    ADD_FAILURE() << "the command ran";
    return Result<json>::ok(nullptr);
  };
  // 100 << 20 is 104857600 characters, a hundred times the limit of 1048576 named in the error.
  const QString huge = QStringLiteral("{\"key\":\"") + QString(100 << 20, QLatin1Char('k')) + QStringLiteral("\"}");
  const auto answer = json::parse(answer_call(handler, QStringLiteral("invites"), huge).toStdString());
  EXPECT_EQ(answer,
            json({{"ok", false},
                  {"error", "invalid args for command `invites`: the arguments are longer than 1048576 characters"}}));
}

}  // namespace
}  // namespace talvane::platform::qt
