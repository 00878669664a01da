// Endpoint ids of the kernel-event service.
#include "platform/threads/welo.h"

#include <gtest/gtest.h>
#include <unistd.h>

TEST(Welo, EndpointIdIsTheProcessId) { EXPECT_EQ(welo_get_epid(), (uint32_t)getpid()); }
