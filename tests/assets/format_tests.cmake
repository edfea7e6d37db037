# The binary asset formats: tables, refusals, round trips, and one fuzz target
# per reader. Included from this folder's CMakeLists.txt.
vn_test(assets_format_test
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/format_conventions_test.cpp
            ${CMAKE_CURRENT_LIST_DIR}/texture_formats_test.cpp
            ${CMAKE_CURRENT_LIST_DIR}/mesh_formats_test.cpp
            ${CMAKE_CURRENT_LIST_DIR}/star_image_test.cpp
    DEPS vn_assets vn::glm vn::vulkan)
set(vn_asset_readers fat1 mat1 skm1 fxsh smc fms zmb1 str1 image)
list(LENGTH vn_asset_readers vn_asset_reader_count)
math(EXPR vn_asset_reader_last "${vn_asset_reader_count} - 1")
foreach(i RANGE ${vn_asset_reader_last})
    list(GET vn_asset_readers ${i} reader)
    vn_fuzz(assets_fuzz_${reader} SOURCES ${CMAKE_CURRENT_LIST_DIR}/format_fuzz.cpp DEPS vn_assets vn::glm vn::vulkan
        DICT ${CMAKE_CURRENT_LIST_DIR}/formats.dict)
    target_compile_definitions(assets_fuzz_${reader} PRIVATE VN_FUZZ_READER=${i})
endforeach()
