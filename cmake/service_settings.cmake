# Reads the service settings JSON at configure time and writes a C++ source that
# holds the values, so no address or key is ever written in the code base itself.

function(_orvex_cxx_literal out value)
  set(${out} "QStringLiteral(R\"orvex(${value})orvex\")" PARENT_SCOPE)
endfunction()

function(_orvex_string_list out json key)
  string(JSON n LENGTH "${json}" ${key})
  set(items "")
  if(n GREATER 0)
    math(EXPR last "${n} - 1")
    foreach(i RANGE ${last})
      string(JSON item GET "${json}" ${key} ${i})
      _orvex_cxx_literal(lit "${item}")
      list(APPEND items "${lit}")
    endforeach()
  endif()
  list(JOIN items ", " joined)
  set(${out} "QStringList{${joined}}" PARENT_SCOPE)
endfunction()

# The part of an address shown in a message: up to its query, which may
# carry a key.
function(_orvex_shown_address out value)
  string(REGEX REPLACE "[?#].*$" "?..." shown "${value}")
  set(${out} "\"${shown}\"" PARENT_SCOPE)
endfunction()

# Why `authority` is no "host" or "host:port" the client can reach (empty
# when it is one): a name, an IPv4 address or a bracketed IPv6 address, and a
# port from 1 to 65535.
function(_orvex_authority_problem out authority)
  set(problem "")
  if(authority MATCHES "@")
    set(problem "it carries a user name or password")
  elseif(NOT authority MATCHES "^(\\[[0-9A-Fa-f:.]+\\]|[^:]+)(:([0-9]*))?$")
    set(problem "it is no host or host:port")
  else()
    set(host "${CMAKE_MATCH_1}")
    set(has_port "${CMAKE_MATCH_2}")
    set(port "${CMAKE_MATCH_3}")
    if(NOT host MATCHES "^\\[" AND (NOT host MATCHES "^[A-Za-z0-9]([A-Za-z0-9._-]*[A-Za-z0-9])?$" OR host MATCHES "\\.\\."))
      set(problem "its host '${host}' is no host name or address")
    elseif(has_port)
      string(LENGTH "${port}" port_length)
      if(port_length EQUAL 0 OR port_length GREATER 5)
        set(problem "its port is no number from 1 to 65535")
      elseif(port LESS 1 OR port GREATER 65535)
        set(problem "its port is no number from 1 to 65535")
      endif()
    endif()
  endif()
  set(${out} "${problem}" PARENT_SCOPE)
endfunction()

# Why `value` is no address the client can use (empty when it is one).
# kind DOMAIN: a host or host:port, which the client puts after "https://";
# kind URL: an http:// or https:// address with a host; kind CHAT: such a URL,
# or a bare host (with an optional path) that the client opens as
# "https://" + host + "/".
function(_orvex_address_problem out kind value)
  set(problem "")
  if(value STREQUAL "")
    set(problem "it is empty")
  elseif(value MATCHES "[ \t\r\n\\\\]")
    set(problem "it holds a blank, a line break or a backslash")
  elseif(kind STREQUAL "DOMAIN")
    if(value MATCHES "[/?#]")
      set(problem "it must be a bare host or host:port, without a scheme or a path")
    else()
      _orvex_authority_problem(problem "${value}")
    endif()
  else()
    set(url "${value}")
    if(kind STREQUAL "CHAT" AND NOT url MATCHES "://")
      set(url "https://${url}")
    endif()
    if(NOT url MATCHES "^([A-Za-z][A-Za-z0-9+.-]*)://([^/?#]*)(.*)$")
      set(problem "it is no http:// or https:// address")
    else()
      string(TOLOWER "${CMAKE_MATCH_1}" scheme)
      set(authority "${CMAKE_MATCH_2}")
      if(NOT scheme STREQUAL "http" AND NOT scheme STREQUAL "https")
        set(problem "its scheme '${scheme}' is neither http nor https")
      elseif(authority STREQUAL "")
        set(problem "it names no host")
      else()
        _orvex_authority_problem(problem "${authority}")
      endif()
    endif()
  endif()
  set(${out} "${problem}" PARENT_SCOPE)
endfunction()

# Stops the configure step when setting `key` (kind as above) holds an
# address the client could not use.
function(_orvex_check_address key kind value)
  _orvex_address_problem(problem ${kind} "${value}")
  if(NOT problem STREQUAL "")
    _orvex_shown_address(shown "${value}")
    if(kind STREQUAL "DOMAIN")
      set(expected "a host or host:port such as api.example.com or 127.0.0.1:8443")
    elseif(kind STREQUAL "CHAT")
      set(expected "an http:// or https:// address, or a bare host such as chat.example.com or 127.0.0.5:8448")
    else()
      set(expected "an http:// or https:// address such as https://example.com/path")
    endif()
    message(FATAL_ERROR "SERVICE_SETTINGS: '${key}' = ${shown} cannot be used: ${problem}; expected ${expected}")
  endif()
endfunction()

# The text at the JSON path given after `name` (the setting as a message
# names it), which must be a JSON string.
function(_orvex_text_setting out json name)
  string(JSON type TYPE "${json}" ${ARGN})
  if(NOT type STREQUAL "STRING")
    message(FATAL_ERROR "SERVICE_SETTINGS: '${name}' must be a text, not ${type}")
  endif()
  string(JSON v GET "${json}" ${ARGN})
  set(${out} "${v}" PARENT_SCOPE)
endfunction()

# Every address among the settings, checked before anything is generated.
function(_orvex_check_addresses json)
  foreach(key api_domain subscribe_domain middleware_domain)
    _orvex_text_setting(v "${json}" ${key} ${key})
    _orvex_check_address(${key} DOMAIN "${v}")
  endforeach()
  foreach(key connectivity_check_url ip_echo_url pac_list_url)
    _orvex_text_setting(v "${json}" ${key} ${key})
    _orvex_check_address(${key} URL "${v}")
  endforeach()
  _orvex_text_setting(v "${json}" chat_host chat_host)
  _orvex_check_address(chat_host CHAT "${v}")
  foreach(key config_mirrors rule_set_mirrors)
    string(JSON n ERROR_VARIABLE err LENGTH "${json}" ${key})
    string(JSON type ERROR_VARIABLE type_err TYPE "${json}" ${key})
    if(err OR type_err OR NOT type STREQUAL "ARRAY")
      message(FATAL_ERROR "SERVICE_SETTINGS: '${key}' must be a list of http:// or https:// addresses")
    endif()
    if(n EQUAL 0)
      message(FATAL_ERROR "SERVICE_SETTINGS: '${key}' must hold at least one address")
    endif()
    math(EXPR last "${n} - 1")
    foreach(i RANGE ${last})
      _orvex_text_setting(item "${json}" "${key}[${i}]" ${key} ${i})
      _orvex_check_address("${key}[${i}]" URL "${item}")
    endforeach()
  endforeach()
endfunction()

function(orvex_generate_service_settings settings_file out_file)
  if(NOT EXISTS "${settings_file}")
    message(FATAL_ERROR "SERVICE_SETTINGS file not found: ${settings_file}")
  endif()
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${settings_file}")
  file(READ "${settings_file}" json)
  get_filename_component(settings_dir "${settings_file}" DIRECTORY)

  foreach(key api_domain subscribe_domain middleware_domain connectivity_check_url middleware_key
              subscription_salt config_key config_verify_key ip_echo_url pac_list_url chat_host chat_site_id)
    string(JSON v ERROR_VARIABLE err GET "${json}" ${key})
    if(err)
      message(FATAL_ERROR "SERVICE_SETTINGS: missing key '${key}'")
    endif()
    _orvex_cxx_literal(lit_${key} "${v}")
  endforeach()
  foreach(key config_mirrors rule_set_mirrors)
    string(JSON v ERROR_VARIABLE err GET "${json}" ${key})
    if(err)
      message(FATAL_ERROR "SERVICE_SETTINGS: missing key '${key}'")
    endif()
  endforeach()
  _orvex_check_addresses("${json}")
  _orvex_string_list(lit_config_mirrors "${json}" config_mirrors)
  _orvex_string_list(lit_rule_set_mirrors "${json}" rule_set_mirrors)

  set(extra_ca "")
  string(JSON ca_path ERROR_VARIABLE err GET "${json}" extra_ca_pem)
  if(NOT err AND NOT ca_path STREQUAL "")
    if(NOT IS_ABSOLUTE "${ca_path}")
      set(ca_path "${settings_dir}/${ca_path}")
    endif()
    if(NOT EXISTS "${ca_path}")
      message(FATAL_ERROR "SERVICE_SETTINGS: extra_ca_pem file not found: ${ca_path}")
    endif()
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${ca_path}")
    file(READ "${ca_path}" extra_ca)
  endif()

  file(CONFIGURE OUTPUT "${out_file}" @ONLY CONTENT [=[
// Generated at configure time from the service settings file. Do not edit.
#include "config/build_settings.h"

const BuildSettings &BuildSettings::compiled()
{
    static const BuildSettings settings = [] {
        BuildSettings s;
        s.apiDomain = @lit_api_domain@;
        s.subscribeDomain = @lit_subscribe_domain@;
        s.middlewareDomain = @lit_middleware_domain@;
        s.configMirrors = @lit_config_mirrors@;
        s.connectivityCheckUrl = @lit_connectivity_check_url@;
        s.middlewareKey = @lit_middleware_key@;
        s.subscriptionSalt = @lit_subscription_salt@;
        s.configKey = @lit_config_key@;
        s.configVerifyKey = QString(@lit_config_verify_key@).toUtf8();
        s.ipEchoUrl = @lit_ip_echo_url@;
        s.ruleSetMirrors = @lit_rule_set_mirrors@;
        s.pacListUrl = @lit_pac_list_url@;
        s.chatHost = @lit_chat_host@;
        s.chatSiteId = @lit_chat_site_id@;
        s.extraCaPem = QByteArrayLiteral(R"orvex(@extra_ca@)orvex");
        return s;
    }();
    return settings;
}
]=])
endfunction()
