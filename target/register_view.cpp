// PLACEHOLDER until the register view work lands.
#include "target/register_view.h"
namespace t51 {
void announceRegisterView() {}
} // namespace t51
