// Which instrument a plan serves on which port: named lines keep their ports, the others take
// the free ports from their rule's up in the order they are seen, and a port given back is
// given again.
#include "serve_plan.h"

#include <gtest/gtest.h>

namespace varnel::serve {
namespace {

ServeArguments Listening(const std::string &listen) {
  ServeArguments arguments;
  arguments.listen = listen;
  return arguments;
}

TEST(ServePlanTest, PortsFollowTheRulesAndSkipEveryPortAlreadyGiven) {
  ServePlan plan =
      ServePlan::Of({{"B", Listening("127.0.0.1:5026")}, {"*", Listening("127.0.0.1:5025")}},
                    Listening("127.0.0.1:6000"));
  struct Case {
    std::string serial;
    int port;
  };
  // B's line names 5026, so the others never take it; A, C and D are seen in this order.
  const Case cases[] = {{"A", 5025}, {"C", 5027}, {"B", 5026}, {"D", 5028}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.serial);
    const std::optional<InstrumentOptions> options = plan.OptionsFor(c.serial);
    ASSERT_TRUE(options.has_value());
    EXPECT_EQ(options->server.port, c.port);
    EXPECT_EQ(options->server.instrument, c.serial);
  }
  plan.Release(5027);
  EXPECT_EQ(plan.OptionsFor("E")->server.port, 5027) << "a port given back is free again";
}

TEST(ServePlanTest, WithoutLinesEveryInstrumentIsServedWithTheCommandLinesOptions) {
  ServeArguments defaults = Listening("0.0.0.0:7000");
  defaults.allow = {"10.0.0.0/8"};
  defaults.noRealtime = true;
  ServePlan plan = ServePlan::Of({}, defaults);
  const std::optional<InstrumentOptions> first = plan.OptionsFor("X1");
  const std::optional<InstrumentOptions> second = plan.OptionsFor("X2");
  ASSERT_TRUE(first && second);
  EXPECT_EQ(first->server.port, 7000);
  EXPECT_EQ(second->server.port, 7001);
  EXPECT_EQ(second->server.allowed.size(), 1u);
  EXPECT_FALSE(second->realtime);
}

TEST(ServePlanTest, ALinesOwnOptionsReplaceTheDefaultsAndAnUnnamedSerialIsNotServed) {
  ServeArguments line = Listening("127.0.0.1:5030");
  line.maxClients = "2";
  line.image = "/etc/varnel/A.bin";
  ServeArguments defaults = Listening("127.0.0.1:5025");
  defaults.maxClients = "5";
  defaults.idleTimeout = "30";
  ServePlan plan = ServePlan::Of({{"A", line}}, defaults);
  const std::optional<InstrumentOptions> a = plan.OptionsFor("A");
  ASSERT_TRUE(a.has_value());
  EXPECT_EQ(a->server.port, 5030);
  EXPECT_EQ(a->server.maxClients, 2u);
  EXPECT_EQ(a->server.idleTimeout, std::chrono::seconds(30));
  EXPECT_EQ(a->image, "/etc/varnel/A.bin");
  EXPECT_FALSE(plan.OptionsFor("B").has_value()) << "no '*' line: only the lines' serials";
}

TEST(ServePlanTest, PortZeroGivesEachInstrumentAnyFreePort) {
  ServePlan plan = ServePlan::Everything(Listening("127.0.0.1:0"));
  EXPECT_EQ(plan.OptionsFor("A")->server.port, 0);
  EXPECT_EQ(plan.OptionsFor("B")->server.port, 0);
}

}  // namespace
}  // namespace varnel::serve
