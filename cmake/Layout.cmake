# The arrows of the layout, checked when configuring: a front end's target
# links, of the core, only the workflow and common; the lower libraries reach
# it through the workflow's link interface. (A test checks their includes.)
function(vantrel_check_front_end_links)
    foreach(target IN LISTS ARGN)
        if(NOT TARGET ${target})
            continue()
        endif()
        get_target_property(_links ${target} LINK_LIBRARIES)
        foreach(lower vantrel_device vantrel_dfu vantrel_acquisition)
            if(lower IN_LIST _links)
                message(FATAL_ERROR "${target} links ${lower}: a front end links only vantrel_workflow "
                                    "and vantrel_common, which bring in the rest")
            endif()
        endforeach()
    endforeach()
endfunction()
