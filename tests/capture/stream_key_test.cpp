/*
 * Checks that a key names the destination port before the source port, so the two directions of a
 * connection get different keys, and that LastStreamKey reuses its last key while the ports stay
 * the same.
 */
#include "capture/stream_key.h"

#include <gtest/gtest.h>

namespace ky::capture {
namespace {

TEST(StreamKey, names_the_destination_port_first)
{
    CapturedPacket from_server;
    from_server.src_port = 2000;
    from_server.dst_port = 52001;
    EXPECT_EQ(stream_key(from_server), "Client:52001:2000");
    CapturedPacket from_client;
    from_client.src_port = 52001;
    from_client.dst_port = 2000;
    EXPECT_EQ(stream_key(from_client), "Client:2000:52001");
    // The two-number form takes the source port first.
    EXPECT_EQ(stream_key(0, 7), "Client:7:0");
}

TEST(StreamKey, the_last_key_is_shared_until_the_ports_change)
{
    CapturedPacket packet;
    packet.src_port = 2000;
    packet.dst_port = 52001;
    LastStreamKey last;
    auto const first = last.of(packet);
    EXPECT_EQ(*first, "Client:52001:2000");
    // Compares the handles, not the text they lead to.
    EXPECT_EQ(last.of(packet), first);
    packet.dst_port = 52002;
    EXPECT_EQ(*last.of(packet), "Client:52002:2000");
    // A key handed out earlier must keep its text after the ports change.
    EXPECT_EQ(*first, "Client:52001:2000");
}

}
}
