# Picks the JDK that compiles the Java side: TREESCAN_JAVA_HOME wins over the
# environment's JAVA_HOME. Bytecode is the same on every architecture, so a
# 32-bit build compiles with the host's JDK too and only runs its tests in a
# 32-bit virtual machine (TREESCAN_TEST_JAVA_HOME, set by the i386 preset).
set(TREESCAN_JAVA_HOME "" CACHE PATH "JDK to build the Java side with")
if(TREESCAN_JAVA_HOME)
  set(ENV{JAVA_HOME} "${TREESCAN_JAVA_HOME}")
  # FindJava prefers what it has cached over JAVA_HOME, so start it afresh
  # whenever the chosen JDK changes.
  if(NOT "${TREESCAN_JAVA_HOME}" STREQUAL "${_treescan_java_home_seen}")
    foreach(var Java_JAVA_EXECUTABLE Java_JAVAC_EXECUTABLE Java_JAR_EXECUTABLE
                Java_JAVADOC_EXECUTABLE Java_JAVAH_EXECUTABLE Java_IDLJ_EXECUTABLE
                Java_JARSIGNER_EXECUTABLE JAVA_INCLUDE_PATH JAVA_INCLUDE_PATH2
                JAVA_AWT_INCLUDE_PATH JAVA_JVM_LIBRARY JAVA_AWT_LIBRARY)
      unset(${var} CACHE)
    endforeach()
    set(_treescan_java_home_seen "${TREESCAN_JAVA_HOME}" CACHE INTERNAL "")
  endif()
endif()

find_package(Java 11 REQUIRED COMPONENTS Runtime Development)
include(UseJava)

# FindJNI looks for the headers under JAVA_HOME; without one, take the JDK whose
# compiler was found, so headers, compiler and virtual machine always match.
if(NOT DEFINED ENV{JAVA_HOME} OR "$ENV{JAVA_HOME}" STREQUAL "")
  get_filename_component(_treescan_javac "${Java_JAVAC_EXECUTABLE}" REALPATH)
  get_filename_component(_treescan_jdk_bin "${_treescan_javac}" DIRECTORY)
  get_filename_component(_treescan_jdk "${_treescan_jdk_bin}" DIRECTORY)
  set(ENV{JAVA_HOME} "${_treescan_jdk}")
endif()

# Only the headers are needed: a JNI library takes everything from the JNIEnv
# table and links no part of the virtual machine, except the framework on macOS.
find_package(JNI REQUIRED COMPONENTS JVM)

# The virtual machine the tests load the library into: it must have the
# library's word size. Not run at configure time, so that a build whose
# programs this machine cannot run still configures. Where it is not installed
# (a 32-bit runtime a package mirror out of step cannot supply), the build goes
# on: TREESCAN_TEST_JAVA is empty and TREESCAN_TEST_JAVA_MISSING says why, for
# the tests that need it to report themselves skipped.
set(TREESCAN_TEST_JAVA_HOME "" CACHE PATH "Java runtime to run the tests in (default: the build JDK's)")
set(TREESCAN_TEST_JAVA_MISSING "")
if(TREESCAN_TEST_JAVA_HOME)
  set(TREESCAN_TEST_JAVA "${TREESCAN_TEST_JAVA_HOME}/bin/java")
  if(NOT EXISTS "${TREESCAN_TEST_JAVA}")
    set(TREESCAN_TEST_JAVA "")
    set(TREESCAN_TEST_JAVA_MISSING
        "No Java runtime at ${TREESCAN_TEST_JAVA_HOME} (tools/install-deps installs it)")
  endif()
else()
  set(TREESCAN_TEST_JAVA "${Java_JAVA_EXECUTABLE}")
endif()
