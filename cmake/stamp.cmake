string(TIMESTAMP _now "%Y-%m-%dT%H:%M:%S")
set(_content "#pragma once\n#define LAUNCHER_BUILD_DATE \"${_now}\"\n")
file(WRITE ${OUT}.tmp "${_content}")
file(RENAME ${OUT}.tmp ${OUT})
