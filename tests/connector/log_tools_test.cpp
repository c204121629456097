#include "base/environment.h"
#include "connector/log_tools.h"
#include "support/files.h"

#include <fcntl.h>
#include <gmock/gmock.h>

namespace {

class LogTools : public testing::Test {
protected:
  int input(const std::string &name, const std::string &text) {
    Testing::writeFile(folder / name, text);
    return open((folder / name).c_str(), O_RDONLY);
  }
  int output() { return creat((folder / "out").c_str(), 0600); }
  std::string written() { return Testing::readFile(folder / "out"); }

  const Testing::TempDir folder;
};

TEST_F(LogTools, PlainLinesBecomeLogLines) {
  const Util::UniqueFd out(output());
  Util::logConverter(input("a", "one\r\ntwo"), input("b", "50%s\n"), out.get(), "tool", 12);
  EXPECT_THAT(Testing::split(written()),
              testing::UnorderedElementsAre("INFO|tool|12|||one", "INFO|tool|12|||two", "INFO|tool|12|||50%s"));
  EXPECT_EQ(write(out.get(), "\n", 1), 1);
}

TEST_F(LogTools, LogLinesArePrintedForPeopleAndOthersDropped) {
  std::string seen;
  Util::logParser(input("in", "plain text\nOVERLONGLEVEL|a|1|||x\nINFO|\xE9|1|||x\nWARN|prog|12|file:3|strm|a|b\n"),
                  output(), false, [&](auto level, auto message, auto stream, uint64_t pid, auto program, auto source) {
                    seen += level + message + stream + std::to_string(pid) + program + source;
                  });
  EXPECT_THAT(written(), testing::MatchesRegex(R"(\[[-0-9]{10} [:0-9]{8}\] prog:strm \(12\) WARN: a\|b \(file:3\) )"
                                               "\n"));
  EXPECT_EQ(seen, "WARNa|bstrm12progfile:3");
}

TEST_F(LogTools, ColoursAndPrioritiesFollowTheEnvironment) {
  Util::setEnv("VESK_LOG_SYSTEMD", "");
  Util::setEnv("VESK_COLOR_END", "<end>");
  Util::logParser(input("in", "FAIL||||strm|bad\nHIGH|prog|1|||fine\n"), output(), true);
  Util::unsetEnv("VESK_LOG_SYSTEMD");
  EXPECT_EQ(written(), "<0>\033[0mstrm\033[2m \033[0;1;31mFAIL: bad<end>\nprog (1) <end>HIGH: fine<end>\n");
}

} // namespace
