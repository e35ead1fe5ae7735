# cmake -DCONVERTER=haar-convert -DOUT=folder -P FaceModelsBeside.cmake: the face models converted
# from Debian's cascades (those scripts/run converts at installation) into the folder.
set(_frontal /usr/share/opencv4/haarcascades/haarcascade_frontalface_alt.xml)
set(_profile /usr/share/opencv4/haarcascades/haarcascade_profileface.xml)
if(NOT EXISTS ${_frontal} OR NOT EXISTS ${_profile})
  message(STATUS "opencv-data is not installed: no face models beside the programs in ${OUT}")
  return()
endif()
execute_process(COMMAND ${CONVERTER} ${_frontal} ${_profile} ${OUT} RESULT_VARIABLE _result)
if(NOT _result EQUAL 0)
  message(WARNING "the face cascades could not be converted into ${OUT}")
endif()
