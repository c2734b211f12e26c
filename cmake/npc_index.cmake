# The built-in NPC clothing index ("NPC2") and the simulated game's NPC wardrobe, made by one
# seeded generator at build time so that the library and the simulator agree on every piece.
find_package(Python3 COMPONENTS Interpreter REQUIRED)
set(PLINX_NPC_INDEX ${CMAKE_BINARY_DIR}/generated/npc_index.bin)
set(PLINX_NPC_WARDROBE ${CMAKE_BINARY_DIR}/generated/npc_wardrobe.inc)
set(PLINX_PLAYER_WARDROBE ${CMAKE_BINARY_DIR}/generated/player_wardrobe.inc)
add_custom_command(OUTPUT ${PLINX_NPC_INDEX} ${PLINX_NPC_WARDROBE} ${PLINX_PLAYER_WARDROBE}
  COMMAND ${Python3_EXECUTABLE} ${CMAKE_SOURCE_DIR}/tools/npc_index.py
          --block ${PLINX_NPC_INDEX} --wardrobe ${PLINX_NPC_WARDROBE} --player-wardrobe ${PLINX_PLAYER_WARDROBE}
  DEPENDS ${CMAKE_SOURCE_DIR}/tools/npc_index.py
  COMMENT "Generating the NPC clothing index" VERBATIM)
add_custom_target(plinx_npc_index ALL DEPENDS ${PLINX_NPC_INDEX} ${PLINX_NPC_WARDROBE} ${PLINX_PLAYER_WARDROBE})
