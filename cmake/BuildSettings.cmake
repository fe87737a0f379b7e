# Built-in addresses and product settings. A development build points every service address at the counterpart's
# default loopback ports, so no run of it ever leaves this machine; a release build names the public service.
set(TARNWICK_APP_VERSION "${PROJECT_VERSION}")
set(TARNWICK_APP_REGION "ru" CACHE STRING "Fallback region of this build")
set(TARNWICK_APP_DISTRIBUTION "standalone" CACHE STRING "Distribution channel")
set(TARNWICK_STORE_APP_ID "" CACHE STRING "Store application id")
set(TARNWICK_STORE_CHECKOUT_MODE "web" CACHE STRING "Store checkout mode")

if(TARNWICK_RELEASE)
  set(_eu_api "https://api.tarnwick.net" "https://api2.tarnwick.net")
  set(_ru_api "https://api.tarnwick.ru" "https://api2.tarnwick.ru")
  set(_eu_web "https://tarnwick.net")
  set(_ru_web "https://tarnwick.ru")
  set(_community "https://t.me/tarnwick")
  set(_payment "https://merchant.tarnwick-pay.com/asp2/pay_wm.asp")
  # Public DNS resolvers (Google, Cloudflare, two of Yandex) and the first root server, reached on TCP port 53.
  set(_internet_targets "8.8.8.8:53,1.1.1.1:53,77.88.8.8:53,77.88.8.1:53,198.41.0.4:53")
else()
  set(_eu_api "https://127.0.0.1:47300" "https://127.0.0.1:47301")
  set(_ru_api "https://127.0.0.1:47300" "https://127.0.0.1:47301")
  set(_eu_web "https://127.0.0.1:47300")
  set(_ru_web "https://127.0.0.1:47300")
  set(_community "https://127.0.0.1:47300/community")
  set(_payment "https://127.0.0.1:47300/asp2/pay_wm.asp")
  # The counterpart's default listeners stand in for "the internet" on a development machine.
  set(_internet_targets "127.0.0.1:47300,127.0.0.1:47301")
endif()

list(GET _eu_api 0 TARNWICK_EU_API_PRIMARY)
list(GET _eu_api 1 TARNWICK_EU_API_SECONDARY)
list(GET _ru_api 0 TARNWICK_RU_API_PRIMARY)
list(GET _ru_api 1 TARNWICK_RU_API_SECONDARY)
set(TARNWICK_EU_WEB "${_eu_web}" CACHE STRING "Web site of the eu region")
set(TARNWICK_RU_WEB "${_ru_web}" CACHE STRING "Web site of the ru region")
set(TARNWICK_COMMUNITY_URL "${_community}" CACHE STRING "Community chat link")
set(TARNWICK_PAYMENT_PAGE "${_payment}" CACHE STRING "Payment provider page")
set(TARNWICK_INTERNET_CHECK_TARGETS "${_internet_targets}" CACHE STRING
    "Comma-separated HOST:PORT addresses whose TCP reachability means the internet works")
set(TARNWICK_PLAN_ITEM_PRO "101" CACHE STRING "Payment item number of the pro plan")
set(TARNWICK_PLAN_ITEM_PROMAXGAME "102" CACHE STRING "Payment item number of the promaxgame plan")

set(TARNWICK_RUST_SERVER_HELP_URL "https://wiki.facepunch.com/rust/Creating-a-server" CACHE STRING
    "The game maker's page on creating a Rust server, linked from the game list")
configure_file(${CMAKE_SOURCE_DIR}/src/core/build_settings.h.in ${CMAKE_BINARY_DIR}/generated/core/build_settings.h @ONLY)
