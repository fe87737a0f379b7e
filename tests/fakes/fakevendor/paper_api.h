#pragma once
// PaperMC's download service (Fill v3): the project's version groups newest first, each version's Java needs and
// builds newest first (a beta on top, so a client must pick the first STABLE one), and the jars the builds link.

#include "vendor_options.h"
#include "vendor_routes.h"

namespace fakevendor {

// `options` must outlive the routes.
void addPaperApi(VendorRoutes& routes, const VendorOptions& options);

}  // namespace fakevendor
