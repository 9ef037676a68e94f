// The error of a cross-log result whose directory outgrows its length field; the direction a
// suggested-wind action applies is `choose_swd_action_direction` of the session's SWD action memory.
#pragma once

#include "brightwake/host/frame/host_error.h"
#include "brightwake/host/session/swd_action.h"

namespace bw::host {

BrightwakeCoreSessionHostError crosslog_directory_too_large_error();

}  // namespace bw::host
