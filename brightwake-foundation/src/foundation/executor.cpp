// The sequential executor shared by every caller that hands none in.
#include "brightwake/foundation/executor.h"

namespace bw {

Executor& sequential_executor() {
  static SequentialExecutor executor;
  return executor;
}

}  // namespace bw
