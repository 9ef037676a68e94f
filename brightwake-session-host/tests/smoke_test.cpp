/*
 * Passes whenever the test program links and starts, checking nothing else.
 */
#include <gtest/gtest.h>
TEST(SessionHostLibrary, links) { SUCCEED(); }
