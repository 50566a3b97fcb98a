# The one place of VORN's version. VORN_VERSION is the project's version; VORN_VERSION_TEXT is
# how the help screen shows it, minor and patch in three digits each (1.14.2 is "1.014.002").
set(VORN_VERSION 1.14.2)

function(vorn_three_digits number out)
  string(LENGTH "${number}" length)
  if(length LESS 3)
    math(EXPR missing "3 - ${length}")
    string(REPEAT "0" ${missing} zeros)
    set(number "${zeros}${number}")
  endif()
  set(${out} "${number}" PARENT_SCOPE)
endfunction()

string(REPLACE "." ";" vorn_version_parts "${VORN_VERSION}")
list(GET vorn_version_parts 0 vorn_major)
list(GET vorn_version_parts 1 vorn_minor)
list(GET vorn_version_parts 2 vorn_patch)
vorn_three_digits(${vorn_minor} vorn_minor)
vorn_three_digits(${vorn_patch} vorn_patch)
set(VORN_VERSION_TEXT "${vorn_major}.${vorn_minor}.${vorn_patch}")
