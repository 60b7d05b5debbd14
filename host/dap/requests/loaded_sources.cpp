// loadedSources: the C files of the program's debug information.
#include "dap/adapter.h"
#include "session/source_session.h"

namespace t51::dap {

void Adapter::onLoadedSources(const Request &request) {
    Json sources = Json::array();
    if (source_)
        for (const std::string &file : source_->info().files()) sources.push_back(sourceOf(file));
    respond(request, {{"sources", sources}});
}

} // namespace t51::dap
