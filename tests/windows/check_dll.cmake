# Checks a built vorbel.svp with objdump: its file format, its one export and its imports.
#   cmake -DOBJDUMP=<objdump> -DDLL=<vorbel.svp> -DFORMAT=<pei-i386|pei-x86-64> -P check_dll.cmake
# The DLL must export exactly the undecorated name QueryModule (no leading underscore, no @N)
# and import from KERNEL32.dll and msvcrt.dll only, so that it loads on a bare Windows; among
# its imports are the Windows profile functions the settings use.
execute_process(COMMAND ${OBJDUMP} -p ${DLL} OUTPUT_VARIABLE dump RESULT_VARIABLE result)
if(NOT result EQUAL 0)
    message(FATAL_ERROR "${OBJDUMP} -p ${DLL} failed: ${result}")
endif()

if(NOT dump MATCHES "file format ${FORMAT}")
    message(FATAL_ERROR "${DLL} is not in format ${FORMAT}")
endif()

# Imports: every "DLL Name:" line of the import tables.
string(REGEX MATCHALL "DLL Name: [^\n]+" import_lines "${dump}")
set(imports "")
foreach(line IN LISTS import_lines)
    string(REGEX REPLACE "DLL Name: *" "" name "${line}")
    string(STRIP "${name}" name)
    string(TOLOWER "${name}" name)
    list(APPEND imports ${name})
endforeach()
list(SORT imports)
if(NOT imports STREQUAL "kernel32.dll;msvcrt.dll")
    message(FATAL_ERROR "${DLL} imports [${imports}], expected [kernel32.dll;msvcrt.dll]")
endif()

# The switches go through the system's own profile functions, not a layer of the module's.
foreach(function GetPrivateProfileStringA WritePrivateProfileStringA)
    if(NOT dump MATCHES "[ \t]${function}\n")
        message(FATAL_ERROR "${DLL} does not import ${function}")
    endif()
endforeach()

# Exports: the names listed after the "[Ordinal/Name Pointer] Table" heading.
string(FIND "${dump}" "[Ordinal/Name Pointer] Table" start)
if(start LESS 0)
    message(FATAL_ERROR "${DLL} has no export name table")
endif()
string(SUBSTRING "${dump}" ${start} -1 tail)
string(REGEX MATCH "Table\n([^\n]+\n)+" table "${tail}")
string(REGEX MATCHALL "\\] [^\n]+" export_lines "${table}")
set(exports "")
foreach(line IN LISTS export_lines)
    string(REGEX REPLACE "^\\] *" "" name "${line}")
    string(STRIP "${name}" name)
    list(APPEND exports ${name})
endforeach()
if(NOT exports STREQUAL "QueryModule")
    message(FATAL_ERROR "${DLL} exports [${exports}], expected [QueryModule]")
endif()

message(STATUS "${DLL}: ${FORMAT}, exports [${exports}], imports [${imports}]")
