# The configure step reads the service settings file: every address in it is
# checked there, and a value the client could not use stops the configure
# with a message naming the setting. Each row below puts one value into a
# copy of the demo settings and runs the settings step on it in a CMake
# process of its own, as the configure runs it.
#
#   cmake -DORVEX_SOURCE_DIR=<checkout> -DWORK_DIR=<scratch folder> -P tst_service_settings_file.cmake
# A run with PROBE_SETTINGS set is one such process (the settings step alone).

cmake_minimum_required(VERSION 3.25)

if(DEFINED PROBE_SETTINGS)
  include("${ORVEX_SOURCE_DIR}/cmake/service_settings.cmake")
  orvex_generate_service_settings("${PROBE_SETTINGS}" "${PROBE_OUT}")
  return()
endif()

file(READ "${ORVEX_SOURCE_DIR}/settings/demo.json" demo)
# The copies live elsewhere: the demo's CA path, relative to its folder,
# becomes absolute.
string(JSON demo SET "${demo}" extra_ca_pem "\"${ORVEX_SOURCE_DIR}/tests/support/keys/ca.pem\"")
file(MAKE_DIRECTORY "${WORK_DIR}")

# name | key | JSON value ("" keeps the demo's) | "ok", or a text the failure names
set(rows
  "demo settings|api_domain||ok"
  "bare chat host|chat_host|\"127.0.0.5:8448\"|ok"
  "bare chat host with a path|chat_host|\"chat.example.com/support\"|ok"
  "chat URL|chat_host|\"https://chat.example.com/\"|ok"
  "IPv6 domain|api_domain|\"[::1]:8443\"|ok"
  "chat host with a blank|chat_host|\"127.0.0.5 :8448\"|'chat_host'"
  "chat host of another scheme|chat_host|\"ftp://chat.example.com/\"|'chat_host'"
  "empty chat host|chat_host|\"\"|'chat_host'"
  "domain with a scheme|api_domain|\"https://api.example.com\"|'api_domain'"
  "domain with a path|middleware_domain|\"localhost:18443/api\"|'middleware_domain'"
  "domain port past 65535|subscribe_domain|\"localhost:70000\"|'subscribe_domain'"
  "domain port 0|subscribe_domain|\"localhost:0\"|'subscribe_domain'"
  "domain without port digits|subscribe_domain|\"localhost:\"|'subscribe_domain'"
  "check URL without scheme|connectivity_check_url|\"127.0.0.1:18447/generate_204\"|'connectivity_check_url'"
  "IP echo URL without host|ip_echo_url|\"http:///ip\"|'ip_echo_url'"
  "PAC list URL with a password|pac_list_url|\"https://user:secret@example.com/proxy.txt\"|'pac_list_url'"
  "mirror that is no URL|config_mirrors|[\"https://localhost:18444/config.bin\", \"mirror-b\"]|'config_mirrors[1]'"
  "no config mirror|config_mirrors|[]|'config_mirrors'"
  "rule-set mirrors as one text|rule_set_mirrors|\"http://127.0.0.1:18447/mirror-a/\"|'rule_set_mirrors'"
  "rule-set mirror of a file|rule_set_mirrors|[\"file:///srv/mirror/\"]|'rule_set_mirrors[0]'"
  "domain as a number|api_domain|8443|'api_domain'"
  "mirror as a number|config_mirrors|[\"https://localhost:18444/config.bin\", 18445]|'config_mirrors[1]'"
  "query not shown|ip_echo_url|\"http://bad host/ip?key=abc\"|?..."
)

set(failures "")
set(index 0)
foreach(row IN LISTS rows)
  string(REPLACE "|" ";" parts "${row}")
  list(GET parts 0 name)
  list(GET parts 1 key)
  list(GET parts 2 value)
  list(GET parts 3 expected)
  set(json "${demo}")
  if(NOT value STREQUAL "")
    string(JSON json SET "${json}" ${key} "${value}")
  endif()
  math(EXPR index "${index} + 1")
  set(file "${WORK_DIR}/settings_${index}.json")
  file(WRITE "${file}" "${json}")
  execute_process(
    COMMAND "${CMAKE_COMMAND}" -DORVEX_SOURCE_DIR=${ORVEX_SOURCE_DIR} -DPROBE_SETTINGS=${file}
            -DPROBE_OUT=${WORK_DIR}/settings_${index}.cpp -P "${CMAKE_CURRENT_LIST_FILE}"
    RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(expected STREQUAL "ok")
    if(NOT result EQUAL 0)
      list(APPEND failures "${name}: refused: ${err}")
    endif()
  elseif(result EQUAL 0)
    list(APPEND failures "${name}: accepted")
  else()
    string(FIND "${err}" "${expected}" at)
    if(at LESS 0)
      list(APPEND failures "${name}: the message does not name ${expected}: ${err}")
    endif()
    if(key STREQUAL "ip_echo_url" AND err MATCHES "key=abc")
      list(APPEND failures "${name}: the message shows the query")
    endif()
  endif()
endforeach()

if(failures)
  list(JOIN failures "\n" text)
  message(FATAL_ERROR "${text}")
endif()
list(LENGTH rows count)
message(STATUS "${count} settings files checked")
