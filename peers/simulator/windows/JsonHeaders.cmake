# nlohmann-json for the Windows build of the stand-ins. The library is headers only; the Debian
# package installs them for the build machine, so a folder of the build tree that holds nothing but
# them (a link to their folder) is put on the include path, never the build machine's /usr/include.
include_guard(GLOBAL)

if(NOT TARGET nlohmann_json::nlohmann_json)
  find_path(QO_HOST_JSON_INCLUDE nlohmann/json.hpp PATHS /usr/include /usr/local/include
            NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH)
  if(NOT QO_HOST_JSON_INCLUDE)
    message(FATAL_ERROR "nlohmann/json.hpp not found (Debian package nlohmann-json3-dev)")
  endif()
  set(QO_JSON_ONLY_INCLUDE ${PROJECT_BINARY_DIR}/json-headers)
  file(MAKE_DIRECTORY ${QO_JSON_ONLY_INCLUDE})
  if(NOT EXISTS ${QO_JSON_ONLY_INCLUDE}/nlohmann)
    file(CREATE_LINK ${QO_HOST_JSON_INCLUDE}/nlohmann ${QO_JSON_ONLY_INCLUDE}/nlohmann SYMBOLIC)
  endif()
  add_library(qo_json_headers INTERFACE)
  target_include_directories(qo_json_headers SYSTEM INTERFACE ${QO_JSON_ONLY_INCLUDE})
  add_library(nlohmann_json::nlohmann_json ALIAS qo_json_headers)
endif()
