# glyph_host_headers: CLI11 and nlohmann-json, header-only libraries the
# station, the report and the records library share. The cross build takes
# just those two folders of the host, through links in the build tree, never
# the host's whole include folder.
add_library(glyph_host_headers INTERFACE)
if(WIN32)
  find_path(HOST_CLI11_DIR CLI/CLI.hpp PATHS /usr/include NO_CMAKE_FIND_ROOT_PATH REQUIRED)
  find_path(HOST_JSON_DIR nlohmann/json.hpp PATHS /usr/include NO_CMAKE_FIND_ROOT_PATH REQUIRED)
  set(header_links ${CMAKE_BINARY_DIR}/host-headers)
  file(MAKE_DIRECTORY ${header_links})
  file(CREATE_LINK ${HOST_CLI11_DIR}/CLI ${header_links}/CLI SYMBOLIC)
  file(CREATE_LINK ${HOST_JSON_DIR}/nlohmann ${header_links}/nlohmann SYMBOLIC)
  target_include_directories(glyph_host_headers SYSTEM INTERFACE ${header_links})
else()
  find_package(CLI11 CONFIG REQUIRED)
  find_package(nlohmann_json CONFIG REQUIRED)
  target_link_libraries(glyph_host_headers INTERFACE CLI11::CLI11 nlohmann_json::nlohmann_json)
endif()

# glyph_host_boost: Boost's header-only Beast and Asio, for the station's
# HTTP server alone. The cross build links just the boost folder of the host,
# beside Windows' socket libraries and the Windows version Asio needs (7).
add_library(glyph_host_boost INTERFACE)
if(WIN32)
  find_path(HOST_BOOST_DIR boost/beast.hpp PATHS /usr/include NO_CMAKE_FIND_ROOT_PATH REQUIRED)
  set(boost_links ${CMAKE_BINARY_DIR}/host-boost)
  file(MAKE_DIRECTORY ${boost_links})
  file(CREATE_LINK ${HOST_BOOST_DIR}/boost ${boost_links}/boost SYMBOLIC)
  target_include_directories(glyph_host_boost SYSTEM INTERFACE ${boost_links})
  target_compile_definitions(glyph_host_boost INTERFACE _WIN32_WINNT=0x0601)
  target_link_libraries(glyph_host_boost INTERFACE ws2_32 mswsock)
else()
  find_package(Boost 1.70 CONFIG REQUIRED)
  target_link_libraries(glyph_host_boost INTERFACE Boost::headers)
endif()
