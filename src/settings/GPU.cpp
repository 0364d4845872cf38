#include "settings/GPU.h"

namespace zelvo::GPU {

std::unique_ptr<ImageContext> context() { return std::make_unique<ImageContext>(); }

} // namespace zelvo::GPU
