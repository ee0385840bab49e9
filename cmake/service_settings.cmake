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
