// The whole way: a card, the relay beside it, a server, and an unmodified program on a remote card.

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>

#include "tests/remote/EndToEndFixture.h"

using hosted::Process;
using test_support::NatsServer;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;

TEST_F(EndToEnd, AnUnmodifiedProgramPrintsOnARemoteCardWhatItPrintsBesideTheCard) {
    const NatsServer server;
    Process beside = Printer({VEXO_COMMAND, "sim", "run", "--embedded", "--scenario", "replay.ini"}, "beside");
    const std::vector<std::string> expected = QuotesOf(beside, "beside");
    ASSERT_EQ(expected.size(), kQuotes);

    Process remote = Printer({VEXO_COMMAND, "remote", "run", "--from", server.Url()}, "remote");
    ASSERT_TRUE(hosted::Eventually([&] {
        return !remote.IsRunning() || Errors("remote").find("the stream is idle") != std::string::npos;
    })) << Errors("remote");
    Process relay = Start({"--embedded", "--scenario", "replay.ini"}, {"--channel", "3", "--to", server.Url()});
    const std::vector<std::string> quotes = QuotesOf(remote, "remote");
    const nlohmann::json result = End(relay);
    const std::uint64_t lost = NumberBehind(Errors("remote"), "DMA count info: backpress:");
    EXPECT_EQ(quotes.size() + lost, kQuotes) << "lost without a count";
    EXPECT_EQ(result["lost"]["relay"], 0);
    EXPECT_EQ(lost, 0U);
    EXPECT_TRUE(quotes == expected);
    EXPECT_THAT(Errors("remote"), HasSubstr("dma2soft:" + std::to_string(kQuotes) + ", fifo:0, error:0."));
    // For the campaign, which adds them up.
    RecordProperty("quotes", std::to_string(quotes.size()));
    RecordProperty("lost", std::to_string(lost));
}

TEST_F(EndToEnd, AMasterOnARemoteCardEndsAtOnceAndALineSaysWhatToDo) {
    const NatsServer server;
    std::string ini = dir.Read("third.ini");
    ini.replace(ini.find("xilinx0:3"), 9, "xilinx0:0");
    ini.replace(ini.find("[channel3]"), 10, "[channel0]");
    dir.Write("third.ini", ini);
    Process master = Printer({VEXO_COMMAND, "remote", "run", "--from", server.Url()}, "master");
    EXPECT_EQ(master.Wait(), 1);
    EXPECT_THAT(Errors("master"), HasSubstr("vexo remote run --own-registers"));
    EXPECT_THAT(Errors("master"), HasSubstr("Could not create mmio, errmsg:Operation not permitted."));
}

TEST_F(EndToEnd, AMasterWithRegistersOfItsOwnLearnsAndReceivesTheRelaysQuotes) {
    const NatsServer server;
    std::string ini = dir.Read("third.ini");
    ini.replace(ini.find("xilinx0:3"), 9, "xilinx0:0");
    ini.replace(ini.find("[channel3]"), 10, "[channel0]");
    dir.Write("third.ini", ini);
    Process master = Printer({VEXO_COMMAND, "remote", "run", "--own-registers", "--from", server.Url()}, "master");
    EXPECT_TRUE(hosted::Eventually([&] {
        return !master.IsRunning() || Errors("master").find(" bin file is success") != std::string::npos;
    })) << Errors("master");
    EXPECT_TRUE(master.IsRunning()) << Errors("master");
    master.Signal(SIGINT);
    master.Wait();
    EXPECT_THAT(Errors("master"), HasSubstr("hardware version check is success."));
    EXPECT_THAT(Errors("master"), HasSubstr("the day file of this simulated card is "));
}

TEST_F(EndToEnd, ARefusedAddressDoesNotShowItsPassword) {
    Process remote = Printer({VEXO_COMMAND, "remote", "run", "--from", "nats://alice:secret@127.0.0.1"}, "remote");
    EXPECT_EQ(remote.Wait(), 2);
    EXPECT_THAT(Errors("remote"), HasSubstr("VEXO_NATS_USER_FILE"));
    EXPECT_THAT(Errors("remote"), Not(HasSubstr("secret")));
    EXPECT_THAT(dir.Read("remote.out"), IsEmpty());
}
