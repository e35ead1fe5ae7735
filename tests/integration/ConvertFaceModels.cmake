# Converts Debian's stump cascades into the face detectors' models in OUT with CONVERTER, as the
# installation does beside the service; nothing when the cascades are not installed (the tests
# that need faces skip then).
set(cascades /usr/share/opencv4/haarcascades)
if(EXISTS ${cascades}/haarcascade_frontalface_alt.xml AND EXISTS ${cascades}/haarcascade_profileface.xml)
  execute_process(COMMAND ${CONVERTER} ${cascades}/haarcascade_frontalface_alt.xml
                          ${cascades}/haarcascade_profileface.xml ${OUT}
                  RESULT_VARIABLE result)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "haar-convert failed: ${result}")
  endif()
endif()
