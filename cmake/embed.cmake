# Data files compiled into the library (catalogues, the menu movie, the NPC clothing index).
# Each module lists its files in PLINX_EMBED as "symbol=path"; the embed tool turns each into
# a constant byte array so that both builds carry the very same bytes.
set(PLINX_EMBED "" CACHE INTERNAL "")
function(plinx_embed_data target)
endfunction()
