#pragma once
// The Adoptium API (v3) for Eclipse Temurin on Linux: the latest release's assets of a feature version, the
// "latest binary" redirect to its package, and the packages with their checksum files.

#include "vendor_options.h"
#include "vendor_routes.h"

namespace fakevendor {

// `options` must outlive the routes.
void addAdoptiumApi(VendorRoutes& routes, const VendorOptions& options);

}  // namespace fakevendor
