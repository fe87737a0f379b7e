#pragma once
// The Modrinth API (v2) over the built-in plugin catalogue: search with facets, projects by id or slug, their
// versions filtered by loader and game version, single versions, and the files and icons they link.

#include "vendor_options.h"
#include "vendor_routes.h"

namespace fakevendor {

// `options` must outlive the routes.
void addModrinthApi(VendorRoutes& routes, const VendorOptions& options);

}  // namespace fakevendor
