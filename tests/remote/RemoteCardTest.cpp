// A program on a remote card, with a relay whose stream the test makes up.

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "tests/remote/JumpingClock.h"
#include "tests/remote/RemoteUser.h"
#include "tests/remote/ScriptedRelay.h"
#include "tests/support/NatsServer.h"
#include "tests/support/TempDir.h"
#include "tests/unit/sim/remote/Messages.h"

namespace remote_tests {
namespace {

using test_support::NatsServer;
using test_support::TempDir;
namespace wire = vexo_sim::wire;
using ::testing::ContainsRegex;
using ::testing::HasSubstr;
using ::testing::Not;

constexpr std::uint64_t kRun = 0xA;
constexpr std::uint64_t kNextRun = 0xB;

// Times that a text stands in another one.
int Count(const std::string& text, const std::string& part) {
    int count = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
    return count;
}

class RemoteCard : public ::testing::Test {
protected:
    void SetUp() override {
        SKIP_WITHOUT_NATS_SERVER();
        m_server = std::make_unique<NatsServer>();
    }
    NatsServer& Server() { return *m_server; }

    std::unique_ptr<RemoteUser> User(RemoteUser::Environment more = {}) {
        RemoteUser::Environment environment = {{"VEXO_SIM_CARD", "remote"}, {"VEXO_SIM_REMOTE", m_server->Url()}};
        for (const auto& [name, value] : more) environment[name] = value;
        return std::make_unique<RemoteUser>(environment, m_directory.Path("errors"));
    }

    TempDir m_directory;

private:
    std::unique_ptr<NatsServer> m_server;
};

TEST_F(RemoteCard, PacketsOfTheRelayReachTheStreamByteForByteInOrder) {
    ScriptedRelay relay(Server().Url(), kRun);
    const auto user = User();
    ASSERT_EQ(user->Ask("open 3"), "ok");
    relay.SendAll(0, 20'000);
    EXPECT_EQ(user->Ask("receive 3 20000"), "0-19999");
    EXPECT_EQ(user->Ask("counters 3"), "packets 20000 lost 0 fifo 0 errors 0");
    EXPECT_EQ(user->Ask("mtu 3"), "8192");
    EXPECT_EQ(user->End(), 0);
}

TEST_F(RemoteCard, TheBannerSaysWhoseItIsAndHowFarAway) {
    ScriptedRelay relay(Server().Url(), kRun);
    const auto user = User();
    ASSERT_EQ(user->Ask("card 0"), "ok");
    EXPECT_THAT(
        user->Errors(),
        ContainsRegex("^libenyx-hw-c: SIMULATED CARD at bus 0, a remote card of alice@colo-1 \\(site local, bus "
                      "0\\), round trip [0-9.]+ ms: its packets come over the network, from a simulated card: "
                      "every quote is made up.\n$"));
}

TEST_F(RemoteCard, WithoutARelayTheStreamIsIdleUntilOneStarts) {
    const auto user = User();
    ASSERT_EQ(user->Ask("open 3"), "ok");
    EXPECT_THAT(user->Errors(), HasSubstr("no relay answers at nats://127.0.0.1:"));
    EXPECT_THAT(user->Errors(), HasSubstr("no relay answers for channel 3 of site local, bus 0: the stream is idle"));
    EXPECT_EQ(user->Ask("idle 3"), "0");
    ScriptedRelay relay(Server().Url(), kRun);
    relay.Send(0, 5);
    EXPECT_EQ(user->Ask("receive 3 5"), "0-4");
    EXPECT_EQ(user->Ask("counters 3"), "packets 5 lost 0 fifo 0 errors 0");
}

TEST_F(RemoteCard, EveryLossIsCountedWhereTheLibraryReportsIt) {
    ScriptedRelay relay(Server().Url(), kRun);
    relay.SetNext(1000);
    relay.SetCounts({5, 1, 0, 1000, 0});
    const auto user = User();
    ASSERT_EQ(user->Ask("open 3"), "ok");
    relay.Send(1000, 10);
    relay.Send(1014, 2);  // four were lost on the way
    relay.SetCounts({8, 3, 0, 1017, 2});
    relay.Heartbeat(1017);  // one more, and three in the ring of the relay's card
    relay.Send(1017, 1);
    EXPECT_EQ(user->Ask("receive 3 13"), "1000-1009 1014-1015 1017");
    EXPECT_EQ(user->Ask("counters 3"), "packets 13 lost 8 fifo 2 errors 2");
}

TEST_F(RemoteCard, ARelayThatStartsAnewIsAGapWithACountAndALine) {
    const auto user = User();
    {
        ScriptedRelay relay(Server().Url(), kRun);
        ASSERT_EQ(user->Ask("open 3"), "ok");
        relay.SetCounts({0, 0, 0, 12, 0});
        relay.Send(0, 10);
        EXPECT_EQ(user->Ask("receive 3 10"), "0-9");
    }
    EXPECT_EQ(user->Ask("idle 3"), "0");
    ScriptedRelay relay(Server().Url(), kNextRun);
    relay.Send(1, 3);
    EXPECT_EQ(user->Ask("receive 3 3"), "1-3");
    EXPECT_EQ(user->Ask("counters 3"), "packets 13 lost 3 fifo 0 errors 0");
    EXPECT_THAT(user->Errors(), HasSubstr("channel 3 of the remote card at bus 0: the relay started anew; 3 packets "
                                          "are counted as lost, as back-pressure. What the card sent while no relay "
                                          "ran is not counted."));
}

TEST_F(RemoteCard, ARelayThatStartsBesideAnotherIsUsedAndALineTellsOfTwo) {
    ScriptedRelay first(Server().Url(), kRun);
    const auto user = User();
    ASSERT_EQ(user->Ask("open 3"), "ok");
    first.Send(0, 10);
    EXPECT_EQ(user->Ask("receive 3 10"), "0-9");
    ScriptedRelay second(Server().Url(), kNextRun);
    second.Send(0, 5);
    EXPECT_EQ(user->Ask("receive 3 5"), "0-4");
    std::uint64_t sent = 5;
    // Again and again: when a busy machine keeps the second one silent for long, the first one is used once more.
    EXPECT_TRUE(hosted::Eventually([&] {
        second.Send(sent, 1);
        first.Send(5 + sent++, 1);
        return Count(user->Errors(),
                     "channel 3 of the remote card at bus 0: two relays send it. One of them is used, "
                     "the other is ignored.\n") == 1;
    }));
}

TEST_F(RemoteCard, AServerThatWasKilledIsFoundAgainAndTheGapIsCounted) {
    ScriptedRelay relay(Server().Url(), kRun);
    const auto user = User();
    ASSERT_EQ(user->Ask("open 3"), "ok");
    relay.Send(0, 10);
    EXPECT_EQ(user->Ask("receive 3 10"), "0-9");
    Server().Kill();
    Server().Start();
    // Both ends come back by themselves, in any order. What is sent before the other end is there is lost.
    std::uint64_t next = 10;
    for (bool isRelayBack = false; !isRelayBack || Count(user->Errors(), "is connected again") == 0;) {
        user->Ask("idle 3");
        isRelayBack = relay.IsConnected() && relay.TrySend(next++);
    }
    relay.SendAll(next, next + 1000);
    EXPECT_EQ(user->Ask("account 3 " + std::to_string(next + 990)).substr(0, 9), "received ");
    const std::string counters = user->Ask("counters 3");
    std::uint64_t packets = 0;
    std::uint64_t lost = 0;
    ASSERT_EQ(std::sscanf(counters.c_str(), "packets %lu lost %lu", &packets, &lost), 2) << counters;
    EXPECT_EQ(packets + lost, next + 1000);
    EXPECT_EQ(Count(user->Errors(), "lost its connection: streams are idle until it is back."), 1);
}

TEST_F(RemoteCard, AReaderThatWasAwayLosesNothing) {
    ScriptedRelay relay(Server().Url(), kRun);
    const auto user = User();
    ASSERT_EQ(user->Ask("open 3"), "ok");
    relay.SendAll(0, 100'000, 1000);  // six megabytes, and the stream holds one
    EXPECT_EQ(user->Ask("receive 3 100000"), "0-99999");
    EXPECT_EQ(user->Ask("counters 3"), "packets 100000 lost 0 fifo 0 errors 0");
}

TEST_F(RemoteCard, WhatAReaderThatIsAwayForLongLosesIsCountedToThePacket) {
    ScriptedRelay relay(Server().Url(), kRun);
    const auto user = User();
    ASSERT_EQ(user->Ask("open 3"), "ok");
    const std::uint64_t packets = 2'000'000;  // 130 megabytes
    relay.SendAll(0, packets, 10'000);
    relay.Heartbeat(packets);
    const std::string account = user->Ask("account 3 " + std::to_string(packets));
    std::uint64_t received = 0;
    std::uint64_t lost = 0;
    ASSERT_EQ(std::sscanf(account.c_str(), "received %lu lost %lu", &received, &lost), 2) << account;
    EXPECT_GT(lost, 0U);
    EXPECT_EQ(received + lost, packets);
    EXPECT_EQ(Count(user->Errors(), "does not take messages fast enough"), 1);
}

TEST_F(RemoteCard, TwoChannelsOfOneProcessReceiveEachItsOwn) {
    ScriptedRelay third(Server().Url(), kRun, 3);
    ScriptedRelay fifth(Server().Url(), kNextRun, 5);
    const auto user = User();
    ASSERT_EQ(user->Ask("open 3"), "ok");
    ASSERT_EQ(user->Ask("open 5"), "ok");
    third.Send(0, 10);
    fifth.Send(100, 20);
    EXPECT_EQ(user->Ask("receive 5 20"), "100-119");
    EXPECT_EQ(user->Ask("receive 3 10"), "0-9");
}

TEST_F(RemoteCard, AStreamReceivesFromWhenItIsOpened) {
    ScriptedRelay relay(Server().Url(), kRun);
    const auto user = User();
    ASSERT_EQ(user->Ask("open 3"), "ok");
    EXPECT_EQ(user->Ask("open 3"), "failed EBUSY");
    relay.Send(0, 10);
    EXPECT_EQ(user->Ask("receive 3 5"), "0-4");
    ASSERT_EQ(user->Ask("close 3"), "ok");
    relay.Send(10, 10);
    relay.SetNext(20);
    ASSERT_EQ(user->Ask("open 3"), "ok");
    relay.Send(20, 1);
    EXPECT_EQ(user->Ask("receive 3 1"), "20");
    EXPECT_EQ(user->Ask("counters 3"), "packets 1 lost 0 fifo 0 errors 0");
}

TEST_F(RemoteCard, MessagesOfAStrangerAreIgnoredAndToldOfOnce) {
    ScriptedRelay relay(Server().Url(), kRun);
    const auto user = User();
    ASSERT_EQ(user->Ask("open 3"), "ok");
    for (std::size_t size = 0; size < 300; ++size) {
        const std::string bytes = std::string("VXRM\x01\x00\x60\x00", 8) + std::string(size, '\xFF');
        relay.SendRaw(bytes.data(), size);
    }
    relay.Send(0, 10);
    EXPECT_EQ(user->Ask("receive 3 10"), "0-9");
    EXPECT_EQ(Count(user->Errors(), "a message that is not a relay's was ignored"), 1);
}

// What is no message of a relay, made of one: cut, lengthened, or with some of its bytes changed.
std::vector<unsigned char> Spoiled(std::minstd_rand& random) {
    wire::Head head;
    head.epoch = kRun;
    head.first = random() % 2'000'000;
    for (;;) {
        std::vector<unsigned char> message = wire::MessageOf(head, static_cast<std::uint32_t>(random() % 5));
        if (random() % 2 == 0) message.resize(random() % (message.size() + 100), 0xFF);
        for (auto changes = random() % 4; changes > 0 && !message.empty(); --changes)
            message[random() % message.size()] = static_cast<unsigned char>(random());
        if (wire::decode(message.data(), message.size()).problem != wire::Problem::kNone) return message;
    }
}

TEST_F(RemoteCard, TenThousandSpoiledMessagesAreCountedAndTheQuotesGoOn) {
    constexpr int kSpoiled = 10'000;
    constexpr int kEvery = 100;
    ScriptedRelay relay(Server().Url(), kRun);
    const auto user = User();
    ASSERT_EQ(user->Ask("open 3"), "ok");
    std::minstd_rand random(20310305);
    for (int n = 0; n < kSpoiled; ++n) {
        const std::vector<unsigned char> message = Spoiled(random);
        relay.Publish(message.data(), message.size());
        if (n % kEvery == 0) relay.Send(static_cast<std::uint64_t>(n / kEvery) * 10, 10);
    }
    relay.Send(1000, 1);
    EXPECT_EQ(user->Ask("receive 3 1001"), "0-1000");
    EXPECT_EQ(user->Ask("counters 3"), "packets 1001 lost 0 fifo 0 errors 0");
    EXPECT_EQ(user->Ask("close 3"), "ok");
    EXPECT_THAT(user->Errors(), HasSubstr("channel 3 of the remote card at bus 0: " + std::to_string(kSpoiled) +
                                          " messages were ignored in all.\n"));
    EXPECT_EQ(Count(user->Errors(), "was ignored; further ones"), 1);
    EXPECT_EQ(user->End(), 0);
}

TEST_F(RemoteCard, AClockThatJumpsCostsNoPacket) {
    SKIP_WITHOUT_JUMPING_CLOCK();
    ScriptedRelay relay(Server().Url(), kRun);
    JumpingClock clock(m_directory.Path());
    const auto user = User();
    ASSERT_EQ(user->Ask("open 3"), "ok");
    std::uint64_t next = 0;
    for (const int hours : {1, -2, 3, -24, 0}) {
        clock.Set(hours * JumpingClock::kHour);
        relay.Send(next, 10);
        EXPECT_EQ(user->Ask("receive 3 10"), std::to_string(next) + "-" + std::to_string(next + 9));
        next += 10;
    }
    EXPECT_EQ(user->Ask("counters 3"), "packets 50 lost 0 fifo 0 errors 0");
}

TEST_F(RemoteCard, ARelayOfAnotherVersionIsRefusedWithBothVersions) {
    ScriptedRelay relay(Server().Url(), kRun);
    relay.SetVersion(2);
    const auto user = User();
    ASSERT_EQ(user->Ask("open 3"), "ok");
    relay.Send(0, 10);
    EXPECT_EQ(user->Ask("idle 3"), "0");
    EXPECT_THAT(user->Errors(), HasSubstr("channel 3 of the remote card at bus 0: the relay sends version 2 of the "
                                          "format, this card reads version 1: its packets are ignored."));
}

TEST_F(RemoteCard, AMasterIsRefusedWithALine) {
    const auto user = User();
    EXPECT_EQ(user->Ask("registers"), "failed EPERM");
    EXPECT_EQ(user->Ask("registers"), "failed EPERM");
    EXPECT_EQ(Count(user->Errors(), "the remote card at bus 0 has no registers, so a master (channel 0) cannot use it"),
              1);
}

TEST_F(RemoteCard, RegistersOfAModelAreThereWhenAskedFor) {
    ScriptedRelay relay(Server().Url(), kRun, 0);
    const auto user = User({{"VEXO_SIM_REMOTE_REGISTERS", "own"}});
    EXPECT_EQ(user->Ask("registers"), "ok");
    ASSERT_EQ(user->Ask("open 0"), "ok");
    relay.SendAll(0, 1000);
    EXPECT_EQ(user->Ask("receive 0 1000"), "0-999");
}

TEST_F(RemoteCard, BusAndSiteChooseTheRelay) {
    ScriptedRelay relay(Server().Url(), kRun);
    const auto user = User({{"VEXO_SIM_REMOTE_SITE", "elsewhere"}, {"VEXO_SIM_REMOTE_BUS", "2"}});
    EXPECT_EQ(user->Ask("card 0"), "failed ENODEV");
    ASSERT_EQ(user->Ask("card 2"), "ok");
    EXPECT_THAT(user->Errors(), HasSubstr("a remote card (site elsewhere, bus 2): no relay answers"));
    ASSERT_EQ(user->Ask("open 3"), "ok");
    relay.Send(0, 1);
    EXPECT_EQ(user->Ask("idle 3"), "0");
}

TEST_F(RemoteCard, AChildOfForkHasNoStreamAndDoesNotDisturbItsParent) {
    ScriptedRelay relay(Server().Url(), kRun);
    const auto user = User();
    ASSERT_EQ(user->Ask("open 3"), "ok");
    EXPECT_EQ(user->Ask("fork 5"), "failed ENODEV, child ended");
    EXPECT_THAT(user->Errors(), HasSubstr("was opened before fork()"));
    relay.Send(0, 10);
    EXPECT_EQ(user->Ask("receive 3 10"), "0-9");
    EXPECT_EQ(user->End(), 0);
}

TEST_F(RemoteCard, SignalsStayWithTheThreadsOfTheProgram) {
    const auto user = User();
    ASSERT_EQ(user->Ask("open 3"), "ok");
    EXPECT_EQ(user->Ask("signals"), "blocked");
    EXPECT_EQ(user->Ask("sigpipe"), "default");
}

TEST_F(RemoteCard, OnlyAProcessWithARemoteCardLoadsTheMessageEngine) {
    const auto embedded = User({{"VEXO_SIM_CARD", "embedded"}});
    ASSERT_EQ(embedded->Ask("open 3"), "ok");
    EXPECT_EQ(embedded->Ask("loaded libnats"), "no");
    const auto remote = User();
    ASSERT_EQ(remote->Ask("open 3"), "ok");
    EXPECT_EQ(remote->Ask("loaded libnats"), "yes");
}

TEST_F(RemoteCard, WithoutAServerThereIsNoCardAndALineSaysWhy) {
    const std::string url = Server().Url();
    Server().Kill();
    const auto user = User();
    EXPECT_EQ(user->Ask("card 0"), "failed ENODEV");
    EXPECT_THAT(user->Errors(), HasSubstr("libenyx-hw-c: cannot connect to " + url));
    EXPECT_THAT(user->Errors(), HasSubstr("libenyx-hw-c: no simulated card."));
}

TEST_F(RemoteCard, AServerThatDoesNotAnswerIsGivenUp) {
    Server().Server().Signal(SIGSTOP);
    const auto user = User();
    EXPECT_EQ(user->Ask("card 0"), "failed ENODEV");
    Server().Server().Signal(SIGCONT);
    EXPECT_THAT(user->Errors(), HasSubstr("libenyx-hw-c: cannot connect to "));
}

TEST_F(RemoteCard, WithoutItsTransportThereIsNoCardAndALineSaysWhy) {
    const std::string folder = m_directory.Path("card alone");
    std::filesystem::create_directory(folder);
    std::filesystem::copy(VEXO_CARD_LIBRARY, folder);
    const auto user = User({{"LD_LIBRARY_PATH", folder}});
    EXPECT_EQ(user->Ask("card 0"), "failed ENODEV");
    EXPECT_THAT(user->Errors(), HasSubstr("a remote card needs " + folder + "/libvexo-remote.so, which is not there"));
}

TEST_F(RemoteCard, ATransportOfAnotherReleaseIsRefused) {
    const std::string folder = m_directory.Path("two releases");
    std::filesystem::create_directory(folder);
    std::filesystem::copy(VEXO_CARD_LIBRARY, folder);
    std::filesystem::copy(VEXO_OTHER_TRANSPORT, folder + "/libvexo-remote.so");
    const auto user = User({{"LD_LIBRARY_PATH", folder}});
    EXPECT_EQ(user->Ask("card 0"), "failed ENODEV");
    EXPECT_THAT(user->Errors(), HasSubstr("libvexo-remote.so is of another release than this simulated card"));
}

TEST_F(RemoteCard, WrongSettingsAreNamed) {
    const RemoteUser::Environment wrong[] = {{{"VEXO_SIM_REMOTE", ""}},
                                             {{"VEXO_SIM_REMOTE", "nats://alice:secret@host"}},
                                             {{"VEXO_SIM_REMOTE_SITE", "a.b"}},
                                             {{"VEXO_SIM_REMOTE_BUS", "5"}},
                                             {{"VEXO_SIM_REMOTE_REGISTERS", "mine"}},
                                             {{"VEXO_NATS_CREDS", "/not/there"}},
                                             {{"VEXO_SIM_SET", "replay.file=/not/there"}}};
    for (const RemoteUser::Environment& environment : wrong) {
        const auto user = User(environment);
        EXPECT_EQ(user->Ask("card 0"), "failed ENODEV") << environment.begin()->first;
        EXPECT_THAT(user->Errors(), HasSubstr("libenyx-hw-c: no simulated card.")) << environment.begin()->first;
        EXPECT_THAT(user->Errors(), Not(HasSubstr("secret")));
    }
}

class RemoteCardWithUsers : public ::testing::Test {
protected:
    void SetUp() override {
        SKIP_WITHOUT_NATS_SERVER();
        m_server = std::make_unique<NatsServer>("authorization { user: desk, password: \"good one\", timeout: 300 }");
    }

    std::unique_ptr<RemoteUser> User(const std::string& userFile) {
        return std::make_unique<RemoteUser>(
            RemoteUser::Environment{
                {"VEXO_SIM_CARD", "remote"}, {"VEXO_SIM_REMOTE", m_server->Url()}, {"VEXO_NATS_USER_FILE", userFile}},
            m_directory.Path("errors"));
    }

    TempDir m_directory;
    std::unique_ptr<NatsServer> m_server;
};

TEST_F(RemoteCardWithUsers, AFileHasTheUserAndThePassword) {
    const auto user = User(m_directory.Write("user", "desk\ngood one\n", 0600));
    EXPECT_EQ(user->Ask("open 3"), "ok");
}

TEST_F(RemoteCardWithUsers, WrongCredentialsAreNoCardAndTheServersWords) {
    const auto user = User(m_directory.Write("user", "desk\nwrong one\n", 0600));
    EXPECT_EQ(user->Ask("card 0"), "failed ENODEV");
    EXPECT_THAT(user->Errors(), HasSubstr("Authorization Violation"));
    EXPECT_THAT(user->Errors(), Not(HasSubstr("wrong one")));
}

// A server with a certificate for one address, which is its own authority.
class RemoteCardWithTls : public ::testing::Test {
protected:
    void SetUp() override {
        SKIP_WITHOUT_NATS_SERVER();
        if (::access("/usr/bin/openssl", X_OK) != 0) GTEST_SKIP() << "skipped: openssl is not installed";
    }

    void Start(const std::string& address) {
        const std::string key = m_directory.Path("key.pem");
        const std::string certificate = m_directory.Path("certificate.pem");
        hosted::Process openssl(
            {"/usr/bin/openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "2", "-subj", "/CN=desk",
             "-addext", "subjectAltName=" + address, "-keyout", key, "-out", certificate},
            {}, m_directory.Path("openssl"));
        ASSERT_EQ(openssl.Wait(), 0) << m_directory.Read("openssl");
        m_server = std::make_unique<NatsServer>("tls { cert_file: \"" + certificate + "\", key_file: \"" + key +
                                                "\", timeout: 300 }");
    }
    std::unique_ptr<RemoteUser> User(const RemoteUser::Environment& more) {
        RemoteUser::Environment environment = {{"VEXO_SIM_CARD", "remote"}, {"VEXO_SIM_REMOTE", m_server->Url()}};
        environment.insert(more.begin(), more.end());
        return std::make_unique<RemoteUser>(environment, m_directory.Path("errors"));
    }

    TempDir m_directory;
    std::unique_ptr<NatsServer> m_server;
};

TEST_F(RemoteCardWithTls, ATrustedServerIsUsed) {
    Start("IP:127.0.0.1");
    const auto user = User({{"VEXO_NATS_TLS_CA", m_directory.Path("certificate.pem")}});
    EXPECT_EQ(user->Ask("open 3"), "ok") << user->Errors();
    EXPECT_EQ(user->End(), 0);
}

TEST_F(RemoteCardWithTls, AServerThatNobodyVouchesForIsRefused) {
    Start("IP:127.0.0.1");
    const auto user = User({});
    EXPECT_EQ(user->Ask("card 0"), "failed ENODEV");
    EXPECT_THAT(user->Errors(), HasSubstr("self-signed certificate"));
}

TEST_F(RemoteCardWithTls, AServerWithTheCertificateOfAnotherAddressIsRefused) {
    Start("IP:127.0.0.2");
    const auto user = User({{"VEXO_NATS_TLS_CA", m_directory.Path("certificate.pem")}});
    EXPECT_EQ(user->Ask("card 0"), "failed ENODEV");
    EXPECT_THAT(user->Errors(), HasSubstr("IP address mismatch"));
}

}  // namespace
}  // namespace remote_tests
