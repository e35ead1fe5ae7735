# Converts the face shape predictor into landmark blocks once for the converted landmarks tests:
#   cmake -DCONVERT=<landmark-convert> -DPREDICTOR=<.dat> -DOUT=<folder> -P ConvertLandmarks.cmake
# The folder is emptied first, so a failed conversion leaves no blocks of an earlier one behind.
if(NOT EXISTS "${PREDICTOR}")
  message(FATAL_ERROR "${PREDICTOR} is missing: scripts/install-deps installs libdlib-data")
endif()
file(REMOVE_RECURSE "${OUT}")
file(MAKE_DIRECTORY "${OUT}")
execute_process(COMMAND "${CONVERT}" "${PREDICTOR}" "${OUT}" RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  file(REMOVE_RECURSE "${OUT}")
  message(FATAL_ERROR "landmark-convert failed: ${result}")
endif()
