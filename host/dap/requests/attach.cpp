// attach: as launch, without a download, stopped where the target is.
#include "dap/adapter.h"

namespace t51::dap {

void Adapter::onAttach(const Request &request) { connect(request, true); }

} // namespace t51::dap
