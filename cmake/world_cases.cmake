# The colour worlds that builds are compared on, bit for bit: the 32-bit
# Linux build against the 64-bit one, each Windows DLL under Wine against
# Linux, and the installed library against its build tree; and every build
# against the committed golden digests (tests/golden). Each case is
# "INTENT SOURCE DESTINATION", as tcm_world_digest and tests/host/sdk_host.c
# take them (an intent P0 to P3 is a precise world, B0 to B3 one with black
# point compensation); they cover matrix/TRC and lut16 profiles, RGB, Lab and
# CMYK data, both connection spaces and precise worlds, among them worlds
# that match per channel (sRGB to itself copies; colord's sRGB to Rec709, the
# same colorants with other curves, takes a table per channel) and one of
# curves, a matrix and curves (colord's ProPhoto to sRGB, with black point
# compensation).
#
# tcm_world_cases(OUT ICC_DIR PRINTER_DIR): ICC_DIR holds Debian's
# icc-profiles-free and colord-data profiles, PRINTER_DIR the printer
# profiles tools/CMakeLists.txt builds with Argyll (tools/demo-profiles).
set(TCM_SYSTEM_ICC_DIR /usr/share/color/icc CACHE PATH "Installed ICC profiles")
function(tcm_world_cases out icc printers)
  set(${out}
    0 ${icc}/sRGB.icc ${icc}/compatibleWithAdobeRGB1998.icc
    1 ${icc}/colord/Rec709.icc ${icc}/colord/sRGB.icc
    0 ${icc}/ITULab.icc ${icc}/colord/AdobeRGB1998.icc
    0 ${icc}/sRGB.icc ${printers}/rgb-printer.icc
    0 ${icc}/sRGB.icc ${printers}/cmyk-printer.icc
    1 ${printers}/cmyk-printer.icc ${icc}/sRGB.icc
    0 ${printers}/cmyk-printer.icc ${printers}/cmyk-printer.icc
    P0 ${icc}/sRGB.icc ${icc}/sRGB.icc
    P1 ${icc}/colord/sRGB.icc ${icc}/colord/Rec709.icc
    B1 ${icc}/colord/ProPhotoRGB.icc ${icc}/sRGB.icc
    P0 ${icc}/sRGB.icc ${printers}/cmyk-printer.icc
    B1 ${printers}/cmyk-printer.icc ${icc}/sRGB.icc
    P0 ${icc}/sRGB.icc ${printers}/rgb-printer.icc
    P3 ${icc}/sRGB.icc ${printers}/rgb-printer.icc
    B0 ${printers}/cmyk-printer.icc ${printers}/cmyk-printer.icc
    PARENT_SCOPE)
endfunction()
