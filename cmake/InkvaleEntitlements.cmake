# The entitlements blob that every signed executable carries: the same bytes a code signature holds
# for its embedded XML entitlements (magic FA DE 71 71, the blob's whole length as a big-endian 32-bit
# number, then the property list). The app finds its application groups by scanning its own file for
# it, so a "sideloaded" build (-DINKVALE_SIGNED=OFF) simply has none.

set(INKVALE_ENTITLEMENTS_TEMPLATE ${PROJECT_SOURCE_DIR}/resources/inkvale.entitlements.in)
set(INKVALE_ENTITLEMENTS_PLIST ${PROJECT_BINARY_DIR}/generated/inkvale.entitlements)
set(INKVALE_ENTITLEMENTS_SOURCE ${PROJECT_BINARY_DIR}/generated/InkvaleEntitlementsBlob.cpp)

function(_inkvale_generate_entitlements)
  # The bundle id lands inside XML text.
  set(id "${INKVALE_BUNDLE_ID}")
  string(REPLACE "&" "&amp;" id "${id}")
  string(REPLACE "<" "&lt;" id "${id}")
  string(REPLACE ">" "&gt;" id "${id}")
  set(INKVALE_ENTITLEMENTS_BUNDLE_ID "${id}")
  configure_file(${INKVALE_ENTITLEMENTS_TEMPLATE} ${INKVALE_ENTITLEMENTS_PLIST} @ONLY)

  file(READ ${INKVALE_ENTITLEMENTS_PLIST} hex HEX)
  string(LENGTH "${hex}" hex_length)
  math(EXPR length "8 + ${hex_length} / 2")
  set(header_bytes "0xfa, 0xde, 0x71, 0x71")
  foreach(shift 24 16 8 0)
    math(EXPR byte "(${length} >> ${shift}) & 255" OUTPUT_FORMAT HEXADECIMAL)
    string(APPEND header_bytes ", ${byte}")
  endforeach()
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1, " plist_bytes "${hex}")
  string(REPEAT "0x[0-9a-f][0-9a-f], " 16 sixteen_bytes)
  string(REGEX REPLACE "(${sixteen_bytes})" "\\1\n    " plist_bytes "${plist_bytes}")
  string(REGEX REPLACE " +\n" "\n" plist_bytes "${plist_bytes}")
  string(STRIP "${plist_bytes}" plist_bytes)

  # file(CONFIGURE) rewrites the source only when its text changes, so a reconfigure does not relink.
  file(CONFIGURE OUTPUT ${INKVALE_ENTITLEMENTS_SOURCE} @ONLY CONTENT [=[
// Generated from resources/inkvale.entitlements.in by cmake/InkvaleEntitlements.cmake. Do not edit.
//
// Nothing refers to these bytes: they are read from the executable's file. "used" keeps the compiler
// from dropping them, "retain" and the linker's --undefined keep them through section garbage
// collection, and the C name makes that symbol easy to name.
extern "C" __attribute__((used, retain, section(".inkvale_entitlements")))
const unsigned char inkvale_entitlements_blob[@length@] = {
    @header_bytes@,
    @plist_bytes@
};
]=])
endfunction()
_inkvale_generate_entitlements()

# inkvale_embed_entitlements(target) links the blob into an executable, unless INKVALE_SIGNED is off.
function(inkvale_embed_entitlements target)
  if(NOT INKVALE_SIGNED)
    return()
  endif()
  target_sources(${target} PRIVATE ${INKVALE_ENTITLEMENTS_SOURCE})
  set_source_files_properties(${INKVALE_ENTITLEMENTS_SOURCE} TARGET_DIRECTORY ${target}
                              PROPERTIES SKIP_AUTOGEN ON)
  target_link_options(${target} PRIVATE "LINKER:--undefined=inkvale_entitlements_blob")
endfunction()
