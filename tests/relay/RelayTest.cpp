// `vexo relay` over the simulated card and a server of the test's own, with a subscriber that accounts for every
// packet.

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <nlohmann/json.hpp>

#include "enyx-sim/enyx_sim.h"
#include "sim/remote/Subjects.h"
#include "tests/hosted/CardAccess.h"
#include "tests/relay/Listener.h"
#include "tests/relay/LockedCatalogue.h"
#include "tests/relay/RelayFixture.h"
#include "tests/remote/JumpingClock.h"

using hosted::Process;
using test_support::NatsServer;
using ::testing::ContainsRegex;
using ::testing::HasSubstr;

namespace wire = vexo_sim::wire;

namespace {

constexpr char kStream[] = "vexo.local.0.3.stream";

class Relay : public RelayFixture {
protected:
    void SetUp() override { SKIP_WITHOUT_NATS_SERVER(); }
};

// The machine's own clock.
std::int64_t Now() {
    const auto since1970 = std::chrono::system_clock::now().time_since_epoch();
    return std::chrono::duration_cast<std::chrono::nanoseconds>(since1970).count();
}

// The last head was sent when the relay's clock was so far ahead of the machine's.
auto IsAhead(int hours) {
    return [hours](const Listener::Account& account) {
        const auto ahead = static_cast<double>(static_cast<std::int64_t>(account.head.sentNs) - Now());
        return std::lround(ahead / JumpingClock::kHour) == hours;
    };
}

auto Has(std::uint64_t packets) {
    return [packets](const Listener::Account& account) { return account.packets + account.missing >= packets; };
}

}  // namespace

TEST_F(Relay, PublishesEveryPacketByteForByteInOrder) {
    const NatsServer server;
    const std::vector<std::string> packets = WriteCapture(20'000, 140, 0);
    const Listener listener(server.Url(), kStream, true);
    Process relay = Start(Replaying("max"), {"--channel", "3", "--to", server.Url()});
    ASSERT_TRUE(listener.Until(Has(packets.size())));
    const nlohmann::json result = End(relay);
    EXPECT_TRUE(listener.Packets() == packets);
    EXPECT_EQ(listener.Now().head.flags & wire::kSimulated, wire::kSimulated);
    EXPECT_EQ(result["packets"], packets.size());
    EXPECT_EQ(result["sent"], packets.size());
    EXPECT_EQ(result["lost"]["relay"], 0);
    EXPECT_EQ(result["confirmed"], true);
    EXPECT_EQ(result["subject"], kStream);
}

TEST_F(Relay, ItsLastMessageSaysHowManyPacketsThereWere) {
    const NatsServer server;
    WriteCapture(1000, 140, 0);
    const Listener listener(server.Url(), kStream);
    Process relay = Start(Replaying("max"), {"--channel", "3", "--to", server.Url(), "--batch-bytes", "1000"});
    ASSERT_TRUE(listener.Until(Has(1000)));
    const std::uint64_t messages = End(relay)["messages"];
    ASSERT_TRUE(listener.Until([](const Listener::Account& a) { return a.head.flags & wire::kHeartbeat; }));
    const Listener::Account account = listener.Now();
    EXPECT_EQ(account.head.counts.delivered, 1000U);
    EXPECT_EQ(account.head.first, 1000U);
    EXPECT_LE(account.largestMessage, 1000U);
    EXPECT_GE(messages, 1000U / 6);  // six packets of 148 bytes are a message
}

TEST_F(Relay, WithNoTimeEachPacketIsAMessage) {
    const NatsServer server;
    WriteCapture(500, 140, 0);
    const Listener listener(server.Url(), kStream);
    Process relay = Start(Replaying("max"), {"--channel", "3", "--to", server.Url(), "--batch-time", "0"});
    ASSERT_TRUE(listener.Until(Has(500)));
    EXPECT_GE(End(relay)["messages"].get<std::uint64_t>(), 500U);
    EXPECT_EQ(listener.Now().largestMessage, wire::kHeadBytes + wire::footprint(140));
}

TEST_F(Relay, WhatItsQueueCannotTakeWhileTheServerHangsIsCountedToThePacket) {
    const NatsServer server;
    constexpr std::uint64_t kPackets = 100'000;  // 30 MB: more than the buffers on the way hold
    WriteCapture(kPackets, 300, 20'000);
    const Listener listener(server.Url(), kStream);
    Process relay = Start(Replaying("real"), {"--channel", "3", "--to", server.Url(), "--queue", "1"});
    ASSERT_TRUE(listener.Until(Has(1000)));
    server.Server().Signal(SIGSTOP);
    // The relay gives the connection up after some seconds. All packets have come by then.
    const auto hasGivenUp = [&] { return Errors().find("the connection is lost") != std::string::npos; };
    EXPECT_TRUE(hosted::Eventually([&] { return hasGivenUp() || !relay.IsRunning(); }));
    server.Server().Signal(SIGCONT);
    ASSERT_TRUE(listener.Until(Has(kPackets)));
    const std::string pid = std::to_string(relay.Id());
    const std::string table = Shown({"stat", "--loss"});
    const std::string metrics = Shown({"stat", "--prometheus", "-"});
    const std::string watched = Shown({"watch", "--pid", pid, "--seconds", "0.1", "--json"});
    const nlohmann::json result = End(relay);
    const std::string lost = std::to_string(result["lost"]["relay"].get<std::uint64_t>());
    EXPECT_THAT(table, ContainsRegex("vexo " + pid + " +0 +3 +100000 +- +0 +0 +- +" + lost + " +0\n"));
    EXPECT_THAT(metrics,
                ContainsRegex("vexo_lost_packets_total\\{[^}]*writer=\"relay\"[^}]*cause=\"relay\"\\} " + lost));
    EXPECT_THAT(watched, HasSubstr("\"by_relay\":" + lost));
    const Listener::Account account = listener.Now();
    EXPECT_TRUE(account.isComplete());
    EXPECT_EQ(account.packets + account.missing, kPackets);
    EXPECT_EQ(account.head.counts.delivered, kPackets);
    EXPECT_EQ(account.head.counts.lostByRelay, result["lost"]["relay"].get<std::uint64_t>());
    EXPECT_EQ(result["packets"], kPackets);
    EXPECT_GT(result["lost"]["relay"], 0);
    EXPECT_EQ(result["lost"]["ring"], 0);
    EXPECT_EQ(result["sent"].get<std::uint64_t>() + result["lost"]["relay"].get<std::uint64_t>(), kPackets);
    EXPECT_GE(account.missing, result["lost"]["relay"].get<std::uint64_t>());
}

TEST_F(Relay, ItsStatisticsPageAgreesWithItsSummary) {
    const NatsServer server;
    WriteCapture(3000, 140, 100'000);
    const Listener listener(server.Url(), kStream);
    ::setenv("VEXO_STATS_KEEP", "1", 1);
    Process relay = Start(Replaying("real"), {"--channel", "3", "--to", server.Url()});
    ::unsetenv("VEXO_STATS_KEEP");
    ASSERT_TRUE(listener.Until(Has(3000)));
    const nlohmann::json result = End(relay);
    const nlohmann::json page = nlohmann::json::parse(Shown({"stat", "--json"}));
    EXPECT_EQ(page["writer"], "relay");
    EXPECT_EQ(page["state"], "ended");
    EXPECT_TRUE(page["steps"].contains("first_packet"));
    const nlohmann::json& stream = page["streams"][0];
    EXPECT_EQ(stream["channel"], 3);
    EXPECT_EQ(stream["open"], false);
    EXPECT_EQ(stream["packets"], result["packets"]);
    EXPECT_EQ(stream["types"]["17"]["bytes"], 3000 * 140);
    EXPECT_GT(stream["polls"]["idle"], 0);
    EXPECT_EQ(stream["polls"]["failed"], 0);
    std::uint64_t gaps = 0;
    for (const nlohmann::json& bucket : stream["gaps"]) gaps += bucket["count"].get<std::uint64_t>();
    EXPECT_EQ(gaps, 3000U - 1);
    EXPECT_EQ(stream["back_pressure"], result["lost"]["ring"]);
    EXPECT_EQ(stream["lost"]["by_relay"], result["lost"]["relay"]);
    EXPECT_EQ(stream["lost"]["by_ring"], result["lost"]["ring"]);
    EXPECT_EQ(stream["lost"]["by_tap"], nullptr);
}

TEST_F(Relay, WithoutADirectoryForItsPageItRelaysAllTheSame) {
    const NatsServer server;
    WriteCapture(10, 140, 0);
    ::setenv("VEXO_STATS_DIR", dir.Path("day.pcapng").c_str(), 1);
    const Listener listener(server.Url(), kStream);
    Process relay = Start(Replaying("max"), {"--channel", "3", "--to", server.Url()});
    ASSERT_TRUE(listener.Until(Has(10)));
    EXPECT_EQ(End(relay)["sent"], 10);
    EXPECT_THAT(Errors(), HasSubstr("vexo relay: no statistics page: "));
}

TEST_F(Relay, ASubscriberThatStopsTakesNothingFromOthersNorFromTheStream) {
    const NatsServer server;
    constexpr std::uint64_t kPackets = 50'000;
    WriteCapture(kPackets, 140, 20'000);
    Process stopped({VEXO_RELAY_LISTENER, server.Url(), kStream}, dir.Path("stopped.out"));
    ASSERT_TRUE(hosted::Eventually([&] { return dir.Read("stopped.out") == "subscribed\n"; }));
    const Listener listener(server.Url(), kStream);
    Process relay = Start(Replaying("real"), {"--channel", "3", "--to", server.Url()});
    ASSERT_TRUE(listener.Until(Has(1)));
    stopped.Signal(SIGSTOP);
    ASSERT_TRUE(listener.Until(Has(kPackets)));
    const nlohmann::json result = End(relay);
    EXPECT_EQ(listener.Now().packets, kPackets);
    EXPECT_EQ(result["sent"], kPackets);
    EXPECT_EQ(result["lost"]["ring"], 0);
    EXPECT_EQ(result["lost"]["relay"], 0);
}

TEST_F(Relay, AServerThatDiesAndComesBackCostsPacketsThatAreKnownToThePacket) {
    NatsServer server;
    constexpr std::uint64_t kPackets = 100'000;
    WriteCapture(kPackets, 140, 20'000);
    const Listener listener(server.Url(), kStream);
    Process relay = Start(Replaying("real"), {"--channel", "3", "--to", server.Url()});
    const auto returns = [this] {
        const std::string errors = Errors();
        int found = 0;
        for (std::size_t at = 0; (at = errors.find("connected again", at)) != std::string::npos; ++at) ++found;
        return found;
    };
    int deaths = 0;
    for (const std::uint64_t due : {5000, 15'000, 25'000}) {
        ASSERT_TRUE(listener.Until(Has(due)));
        server.Kill();
        server.Start();
        ++deaths;
        ASSERT_TRUE(hosted::Eventually([&] { return returns() == deaths; })) << Errors();
    }
    ASSERT_TRUE(listener.Until(Has(kPackets)));
    const nlohmann::json result = End(relay);
    const Listener::Account account = listener.Now();
    EXPECT_EQ(account.epochs, 1U);
    EXPECT_EQ(account.backwards, 0U);
    EXPECT_EQ(account.packets + account.missing, kPackets);
    EXPECT_EQ(account.head.counts.delivered, kPackets);
    EXPECT_EQ(result["connection_lost"], 3);
    EXPECT_EQ(result["lost"]["ring"], 0);
    EXPECT_THAT(Errors(), HasSubstr("the connection is lost; trying again\n"));
    EXPECT_THAT(Errors(), HasSubstr("connected again, to nats://127.0.0.1:"));
}

namespace {

/// Settings of a server in a cluster, which connects to the given others.
std::string InCluster(const std::string& routes) {
    return "cluster { name: desk, listen: \"127.0.0.1:-1\", routes: [" + routes + "] }";
}

}  // namespace

TEST_F(Relay, AClusterWhoseServersDieOneAfterAnotherAccountsForEveryPacket) {
    NatsServer first(InCluster(""));
    NatsServer second(InCluster(first.ClusterUrl()));
    NatsServer third(InCluster(first.ClusterUrl() + ", " + second.ClusterUrl()));
    const std::string all = first.Url() + "," + second.Url() + "," + third.Url();
    constexpr std::uint64_t kPackets = 100'000;
    WriteCapture(kPackets, 140, 50'000);
    const Listener listener(all, kStream);
    Process relay = Start(Replaying("real"), {"--channel", "3", "--to", all});
    std::uint64_t due = 3000;
    const auto restart = [&](NatsServer& server, const NatsServer& one, const NatsServer& other) {
        ASSERT_TRUE(listener.Until(Has(due)));
        due += 12'000;
        server.Kill();
        server.Start(InCluster(one.ClusterUrl() + ", " + other.ClusterUrl()));
    };
    for (int round = 0; round < 2; ++round) {
        restart(first, second, third);
        restart(second, first, third);
        restart(third, first, second);
    }
    ASSERT_TRUE(listener.Until(Has(kPackets)));
    const nlohmann::json result = End(relay);
    const Listener::Account account = listener.Now();
    EXPECT_EQ(account.epochs, 1U);
    EXPECT_EQ(account.packets + account.missing, kPackets);
    EXPECT_EQ(account.head.counts.delivered, kPackets);
    EXPECT_GT(account.packets, kPackets / 10);
    EXPECT_GT(result["connection_lost"], 0);
    EXPECT_EQ(result["lost"]["ring"], 0);
    // For the campaign, which adds them up.
    RecordProperty("arrived", std::to_string(account.packets));
    RecordProperty("counted_as_lost", std::to_string(account.missing));
}

TEST_F(Relay, AClockThatJumpsCostsNoPacketAndTheHeadsFollowIt) {
    SKIP_WITHOUT_JUMPING_CLOCK();
    NatsServer server;
    constexpr std::uint64_t kPackets = 60'000;
    WriteCapture(kPackets, 140, 20'000);
    const Listener listener(server.Url(), kStream);
    JumpingClock clock(dir.Path());
    Process relay = Start(Replaying("real"), {"--channel", "3", "--to", server.Url()});
    ASSERT_TRUE(listener.Until(Has(1)));
    std::uint64_t due = 10'000;
    for (const int hours : {1, -2, 3, 0}) {
        clock.Set(hours * JumpingClock::kHour);
        due += 10'000;
        ASSERT_TRUE(listener.Until(Has(due)));
        ASSERT_TRUE(listener.Until(IsAhead(hours)));
    }
    ASSERT_TRUE(listener.Until(Has(kPackets)));
    // A silent channel still sends its counts, and a lost server is still found again.
    clock.Set(-2 * JumpingClock::kHour);
    ASSERT_TRUE(listener.Until(IsAhead(-2)));
    server.Kill();
    server.Start();
    ASSERT_TRUE(hosted::Eventually([&] { return Errors().find("connected again") != std::string::npos; }));
    const nlohmann::json result = End(relay);
    const Listener::Account account = listener.Now();
    EXPECT_EQ(account.packets, kPackets);
    EXPECT_EQ(account.missing, 0U);
    EXPECT_EQ(account.backwards, 0U);
    EXPECT_EQ(result["sent"], kPackets);
}

TEST_F(Relay, ARelayThatStartsAnewIsANewEpoch) {
    const NatsServer server;
    WriteCapture(100, 140, 0);
    const Listener listener(server.Url(), kStream);
    for (std::uint64_t epoch = 1; epoch <= 2; ++epoch) {
        Process relay = Start(Replaying("max"), {"--channel", "3", "--to", server.Url()});
        ASSERT_TRUE(listener.Until([&](const Listener::Account& a) { return a.epochs == epoch && a.packets == 100; }));
        End(relay);
    }
}

TEST_F(Relay, ASignalEndsItAtOnceWhileItsArchiveStarts) {
    const NatsServer server;
    WriteCapture(10, 140, 0);
    std::filesystem::create_directory(dir.Path("archive"));
    const LockedCatalogue locked(dir.Path("archive/catalogue.sqlite"), dir.Path("locked"));
    Process relay = Start(Replaying("max"), {"--channel", "3", "--to", server.Url(), "--archive", dir.Path("archive")});
    ASSERT_TRUE(HasOpened(relay, locked.Path())) << Errors();
    relay.Signal(SIGTERM);
    EXPECT_EQ(relay.Wait(), 128 + SIGTERM) << Errors();
}

TEST_F(Relay, ASecondOneOnTheSameSubjectIsRefusedWithTheFirstOnesName) {
    const NatsServer server;
    WriteCapture(10, 140, 0);
    Process first = Start(Replaying("max"), {"--channel", "3", "--to", server.Url()});
    ASSERT_TRUE(IsRelaying(first));
    Process second = Start(Replaying("max"), {"--channel", "3", "--to", server.Url()}, "second");
    EXPECT_EQ(second.Wait(), 1);
    EXPECT_THAT(Errors("second"),
                HasSubstr("vexo relay: vexo.local.0.3 is taken: the relay of " + hosted::UserName() + "@"));
    Process other = Start(Replaying("max"), {"--channel", "3", "--to", server.Url(), "--site", "other"}, "other");
    EXPECT_TRUE(IsRelaying(other, "other")) << Errors("other");
    End(other, "other");
    End(first);
}

TEST_F(Relay, ASecondOneOnTheSameChannelIsRefusedByTheStreamWithItsHolder) {
    const NatsServer server;
    const Process host = hosted::StartHost({});
    Process first = Start({"--hosted"}, {"--channel", "3", "--to", server.Url()});
    ASSERT_TRUE(IsRelaying(first));
    Process second = Start({"--hosted"}, {"--channel", "3", "--to", server.Url(), "--site", "other"}, "second");
    EXPECT_EQ(second.Wait(), 1);
    EXPECT_THAT(Errors("second"),
                HasSubstr("stream CUSTOM_CHAN3_DATA of the simulated card at bus 0 is held by process " +
                          std::to_string(first.Id())));
    EXPECT_THAT(Errors("second"),
                HasSubstr("vexo relay: channel 3 of card 0 is taken: only one program can have it\n"));
    End(first);
}

TEST_F(Relay, CountersOfTheCardThatBeginAgainAreNoLosses) {
    const NatsServer server;
    const Process host = hosted::StartHost({});
    const Listener listener(server.Url(), kStream);
    Process relay = Start({"--hosted"}, {"--channel", "3", "--to", server.Url()});
    ASSERT_TRUE(IsRelaying(relay));
    ::setenv("VEXO_SIM_CARD", "hosted", 1);
    ASSERT_NE(hosted::FindCard(0), nullptr);
    ::unsetenv("VEXO_SIM_CARD");
    const auto lost = [](std::uint64_t packets) {
        return [packets](const Listener::Account& account) { return account.head.counts.lostByRing >= packets; };
    };
    enyx_sim_counters counters{};
    counters.back_pressure = 100;
    ASSERT_EQ(enyx_sim_set_counters(0, 3, &counters), 0);
    ASSERT_TRUE(listener.Until(lost(100)));
    counters.back_pressure = 5;
    ASSERT_EQ(enyx_sim_set_counters(0, 3, &counters), 0);
    ASSERT_TRUE(listener.Until(lost(105)));
    EXPECT_EQ(End(relay)["lost"]["ring"], 105);
}

TEST_F(Relay, AMasterLearnsItsMapAndRelaysItsQuotes) {
    const NatsServer server;
    const Listener listener(server.Url(), "vexo.local.0.0.stream", true);
    const Listener sugar(server.Url(), "vexo.local.0.0.q.17.*");
    Process relay = Start({"--embedded"}, {VEXO_DEMO_INI, "--to", server.Url(), "--by-contract"});
    const auto hasQuotes = [](const Listener::Account& a) { return a.packets > 20; };  // of some contracts
    ASSERT_TRUE(sugar.Until(hasQuotes)) << Errors();
    const nlohmann::json result = End(relay);
    EXPECT_EQ(result["subject"], "vexo.local.0.0.stream");
    EXPECT_GT(result["contracts"].get<unsigned>(), 10U);
    bool hasMap = false;
    for (const std::string& packet : listener.Packets()) hasMap = hasMap || packet[0] == 2;
    EXPECT_TRUE(hasMap);
    EXPECT_THAT(Errors(), HasSubstr("Init dma channel :CUSTOM_CHAN0_DATA success."));
    EXPECT_EQ(sugar.Now().head.flags & wire::kSelection, wire::kSelection);
}

TEST_F(Relay, EndsByItselfAfterItsTime) {
    const NatsServer server;
    WriteCapture(10, 140, 0);
    Process relay = Start(Replaying("max"),
                          {"--channel", "3", "--to", server.Url(), "--seconds", "0.2", "--poll-rest", "50"});
    EXPECT_EQ(relay.Wait(), 0) << Errors();
    EXPECT_EQ(Result()["packets"], 10);
}

TEST_F(Relay, CredentialsComeFromFilesOnly) {
    const NatsServer server("authorization { users = [ { user: \"desk\", password: \"s3cret\" } ], timeout: 300 }");
    dir.Write("user", "desk\ns3cret\n", 0600);
    dir.Write("wrong", "desk\nwrong\n", 0600);
    WriteCapture(10, 140, 0);
    const std::vector<std::string> usual = {"--channel", "3", "--to", server.Url(), "--seconds", "0.1", "--user-file"};
    const auto with = [&](const std::string& file) {
        std::vector<std::string> options = usual;
        options.push_back(file);
        return Start(Replaying("max"), options).Wait();
    };
    EXPECT_EQ(with("user"), 0) << Errors();
    EXPECT_EQ(with("wrong"), 1);
    EXPECT_THAT(Errors(), HasSubstr("vexo relay: cannot connect to " + server.Url()));
    EXPECT_EQ(with("none"), 2);
    EXPECT_THAT(Errors(), HasSubstr("vexo: none: No such file or directory; check the path\n"));
    ::setenv("VEXO_NATS_USER_FILE", dir.Path("user").c_str(), 1);
    Process named = Start(Replaying("max"), {"--channel", "3", "--to", server.Url(), "--seconds", "0.1"});
    ::unsetenv("VEXO_NATS_USER_FILE");
    EXPECT_EQ(named.Wait(), 0) << Errors();
    Process open = Start(Replaying("max"), {"--channel", "3", "--to", "nats://desk:s3cret@127.0.0.1"});
    EXPECT_EQ(open.Wait(), 2);
    EXPECT_THAT(Errors(), HasSubstr("vexo: --to: a server's address must not carry a user or a password"));
}

TEST_F(Relay, WithoutAServerItSaysSoAndEnds) {
    std::string url;
    {
        const NatsServer gone;
        url = gone.Url();
    }
    WriteCapture(10, 140, 0);
    Process relay = Start(Replaying("max"), {"--channel", "3", "--to", url});
    EXPECT_EQ(relay.Wait(), 1);
    EXPECT_THAT(Errors(), HasSubstr("vexo relay: cannot connect to " + url));
}

TEST_F(Relay, AServerWhoseMessagesAreTooSmallIsRefused) {
    const NatsServer server("max_payload: 512");
    WriteCapture(10, 140, 0);
    Process relay = Start(Replaying("max"), {"--channel", "3", "--to", server.Url()});
    EXPECT_EQ(relay.Wait(), 1);
    EXPECT_THAT(Errors(), HasSubstr("the server takes messages of 512 bytes"));
}

TEST_F(Relay, WithoutACardItSaysSo) {
    const NatsServer server;
    Process relay = Start({"--embedded", "--scenario", VEXO_SCENARIO_DIR "/no_card.ini"},
                          {"--channel", "3", "--to", server.Url()});
    EXPECT_EQ(relay.Wait(), 3);
    EXPECT_THAT(Errors(), HasSubstr("vexo relay: channel 3 of card 0: there is no such card\n"));
}
