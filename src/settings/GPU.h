#pragma once

#include "platform/image/ImageContext.h"

#include <memory>

namespace zelvo {

// Hands out image contexts for the compositing kernels. The kernels run on the CPU, so there is
// no graphics device to choose: each context is the scratch memory and tables of one user, never
// shared, with nothing cached between frames beyond what that user keeps. Any thread.
namespace GPU {

std::unique_ptr<ImageContext> context();

} // namespace GPU

} // namespace zelvo
