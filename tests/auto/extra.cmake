# The pass over the command test host starts it by its path; archives are made with the install
# tests' helper.
add_dependencies(test_auto corvane-testhost)
target_compile_definitions(test_auto PRIVATE CORVANE_TESTHOST="$<TARGET_FILE:corvane-testhost>")
target_sources(test_auto PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/install/install_fixture.cpp)
# A stand-in for a Windows program that Wine runs, copied where each test's Wine loader would be.
add_executable(wine-like-client ${CMAKE_CURRENT_SOURCE_DIR}/auto/tools/wine_like_client.cpp)
set_target_properties(wine-like-client PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
add_dependencies(test_auto wine-like-client)
target_compile_definitions(test_auto PRIVATE WINE_LIKE_CLIENT="$<TARGET_FILE:wine-like-client>")
# A simulated game client is seen by every process list on the machine, so these tests never run
# beside each other.
set(layer_test_properties PROPERTIES RESOURCE_LOCK simulated_game_clients)
