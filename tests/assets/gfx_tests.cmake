# Font atlas baker and PNG writer.
vn_test(assets_font_test SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/font_atlas_test.cpp DEPS vn_assets)
add_dependencies(assets_font_test vn_gamedata)
vn_test(assets_png_test SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/png_test.cpp DEPS vn_assets vn::stb)
