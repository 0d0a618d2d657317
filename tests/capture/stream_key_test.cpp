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
    EXPECT_EQ(stream_key(0, 7), "Client:7:0");
}

}
}
