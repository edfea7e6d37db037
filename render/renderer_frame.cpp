#include "render/renderer.hpp"

#include "assets/png.hpp"
#include "render/occluders.hpp"
#include "render/pipeline_layouts.hpp"
#include "window/window.hpp"

#include <chrono>
#include <cstdio>
#include <cstring>
#include <stdexcept>

namespace render {


bool screenshotFormat(VkFormat f) {
    return f == VK_FORMAT_B8G8R8A8_UNORM || f == VK_FORMAT_B8G8R8A8_SRGB ||
           f == VK_FORMAT_R8G8B8A8_UNORM || f == VK_FORMAT_R8G8B8A8_SRGB;
}

void swapchainToRgb(const uint8_t* px, uint32_t width, uint32_t height, VkFormat format,
                    std::vector<uint8_t>& rgb) {
    const bool bgra = format == VK_FORMAT_B8G8R8A8_UNORM || format == VK_FORMAT_B8G8R8A8_SRGB;
    const size_t n = size_t(width) * height;
    rgb.resize(n * 3);
    for (size_t i = 0; i < n; ++i) {
        const uint8_t* p = px + i * 4;
        rgb[i * 3 + 0] = bgra ? p[2] : p[0];
        rgb[i * 3 + 1] = p[1];
        rgb[i * 3 + 2] = bgra ? p[0] : p[2];
    }
}

void Renderer::takeScreenshot(const vkcore::FrameInfo& fi, VkBuffer buffer, vkcore::Allocation mem,
                              void* mapped) {
    vkWaitForFences(context.device, 1, &fi.fence, VK_TRUE, UINT64_MAX);
    context.allocator.invalidate(mem, 0, VK_WHOLE_SIZE);
    std::vector<uint8_t> rgb;
    const uint32_t w = swapchain.extent.width, h = swapchain.extent.height;
    lastScreenshotOk = false;
    if (mapped) {
        swapchainToRgb(static_cast<const uint8_t*>(mapped), w, h, swapchain.format, rgb);
        lastScreenshotOk = assets::writePng(screenshotRequest, rgb.data(), rgb.size(), w, h);
    }
    lastScreenshot = screenshotRequest;
    std::printf("screenshot: %s\n", screenshotRequest.c_str());
    std::fflush(stdout);
    context.destroyBuffer(buffer, mem);
    screenshotRequest.clear();
}

void Renderer::drawFrame(window::Window& window, const Scene& scene) {
    if (!context.device)
        return;
    resizePending = window.takeResized() || resizePending;
    if (resizePending)
        recreateSwapchain(window);
    if (window.isMinimized() || !swapchain.handle)
        return;

    const auto cpuStart = std::chrono::steady_clock::now();
    vkcore::FrameInfo fi{};
    if (!frames.begin(context, swapchain, fi)) {
        recreateSwapchain(window);
        return;
    }
    lastFenceWait = fi.fenceWait;
    const uint32_t f = fi.frameIndex;
    VkCommandBuffer cmd = fi.commandBuffer;
    ++frameCounter;
    collectRetiredBuffers(false);
    auto inFrame = [&](Pass pass) { return int(pass) <= int(drawUpTo); };
    const auto uploadStart = std::chrono::steady_clock::now();

    const FrameUniforms u = buildFrameUniforms(scene);
    std::memcpy(uniformBuffers[f].mapped, &u, sizeof u);
    context.allocator.flush(uniformBuffers[f].allocation, 0, sizeof u);

    prepareKept(scene);

    // Under water the fog hides all past fogFarDistance, which the clear
    // colour (the fog's) already shows: the world passes clip it away.
    const bool fogFar = scene.underwater && !referenceDrawing;
    const glm::mat4 viewProj =
        (fogFar ? withNearerFar(scene.projection, fogFarDistance(scene.fogDensity)) : scene.projection) * scene.view;

    // Each stream's vertices in its buffer: first those the depth pass
    // takes (shaded at EQUAL depth), then those it leaves out (shaded
    // testing and writing depth): the sea (built outward from the eye, its
    // near waves hide its far ones as it is drawn) and the solid stream's
    // details.
    uint32_t drawn[StreamCount] = {}, occluding[StreamCount] = {};
    for (int s = 0; s < StreamCount; ++s) {
        const std::vector<Vertex>* list = scene.streams[s];
        if (!list || list->empty())
            continue;
        const uint64_t bytes = list->size() * sizeof(Vertex);
        ensureStreamCapacity(f, uint32_t(s), bytes);
        drawn[s] = uint32_t(list->size());
        if (s == StreamSolid && !referenceDrawing) {
            const glm::vec2 screen = screenSize();
            occluding[s] = splitOccluders(*list, viewProj, screen, detailShare * screen.x * screen.y, detailFlags,
                                          static_cast<Vertex*>(streamBuffers[f][s].mapped));
        } else {
            std::memcpy(streamBuffers[f][s].mapped, list->data(), bytes);
            occluding[s] = s == StreamSea ? 0 : drawn[s];
        }
        context.allocator.flush(streamBuffers[f][s].allocation, 0, bytes);
    }
    uint32_t uiCount = 0;
    if (scene.drawList && !scene.drawList->empty()) {
        // Converted straight into the mapped buffer, front to back.
        const DrawList& list = *scene.drawList;
        const uint64_t bytes = list.size() * sizeof(Vertex);
        ensureStreamCapacity(f, 5, bytes);
        Vertex* out = static_cast<Vertex*>(streamBuffers[f][5].mapped);
        for (size_t i = 0; i < list.size(); ++i)
            out[i] = uiToVertex(list[i]);
        context.allocator.flush(streamBuffers[f][5].allocation, 0, bytes);
        uiCount = uint32_t(list.size());
    }
    lastUploadSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - uploadStart).count();

    VkImage image = swapchain.images[fi.imageIndex];
    vkcore::imageBarrier(cmd, image, VK_IMAGE_LAYOUT_UNDEFINED, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL,
                         VK_PIPELINE_STAGE_2_COLOR_ATTACHMENT_OUTPUT_BIT, VK_ACCESS_2_NONE,
                         VK_PIPELINE_STAGE_2_COLOR_ATTACHMENT_OUTPUT_BIT,
                         VK_ACCESS_2_COLOR_ATTACHMENT_WRITE_BIT, VK_IMAGE_ASPECT_COLOR_BIT);
    // Both frames in flight share the depth image: the clear must wait for the
    // previous frame's depth writes.
    const VkPipelineStageFlags2 depthStages =
        VK_PIPELINE_STAGE_2_EARLY_FRAGMENT_TESTS_BIT | VK_PIPELINE_STAGE_2_LATE_FRAGMENT_TESTS_BIT;
    vkcore::imageBarrier(cmd, depthImage.image, VK_IMAGE_LAYOUT_UNDEFINED,
                         VK_IMAGE_LAYOUT_DEPTH_ATTACHMENT_OPTIMAL, depthStages,
                         VK_ACCESS_2_DEPTH_STENCIL_ATTACHMENT_WRITE_BIT, depthStages,
                         VK_ACCESS_2_DEPTH_STENCIL_ATTACHMENT_READ_BIT |
                             VK_ACCESS_2_DEPTH_STENCIL_ATTACHMENT_WRITE_BIT,
                         VK_IMAGE_ASPECT_DEPTH_BIT);

    const VkExtent2D extent = swapchain.extent;
    VkRenderingAttachmentInfo color{VK_STRUCTURE_TYPE_RENDERING_ATTACHMENT_INFO};
    color.imageView = swapchain.imageViews[fi.imageIndex];
    color.imageLayout = VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL;
    // Above water the sky covers every pixel the world leaves, so a clear
    // colour would never show.
    const bool skyCovers = !scene.underwater && !referenceDrawing && inFrame(Pass::Sky);
    color.loadOp = skyCovers ? VK_ATTACHMENT_LOAD_OP_DONT_CARE : VK_ATTACHMENT_LOAD_OP_CLEAR;
    color.storeOp = VK_ATTACHMENT_STORE_OP_STORE;
    if (scene.underwater)
        color.clearValue.color = {{scene.fogColor.r, scene.fogColor.g, scene.fogColor.b, 1.0f}};
    else
        color.clearValue.color = {{0.4f, 0.6f, 0.85f, 1.0f}};
    VkRenderingAttachmentInfo depth{VK_STRUCTURE_TYPE_RENDERING_ATTACHMENT_INFO};
    depth.imageView = depthImage.view;
    depth.imageLayout = VK_IMAGE_LAYOUT_DEPTH_ATTACHMENT_OPTIMAL;
    depth.loadOp = VK_ATTACHMENT_LOAD_OP_CLEAR;
    depth.storeOp = VK_ATTACHMENT_STORE_OP_DONT_CARE;
    depth.clearValue.depthStencil = {1.0f, 0};
    VkRenderingInfo ri{VK_STRUCTURE_TYPE_RENDERING_INFO};
    ri.renderArea = {{0, 0}, extent};
    ri.layerCount = 1;
    ri.colorAttachmentCount = 1;
    ri.pColorAttachments = &color;
    ri.pDepthAttachment = &depth;
    vkCmdBeginRendering(cmd, &ri);
    VkViewport vp{0.0f, 0.0f, float(extent.width), float(extent.height), 0.0f, 1.0f};
    vkCmdSetViewport(cmd, 0, 1, &vp);
    VkRect2D scissor{{0, 0}, extent};
    vkCmdSetScissor(cmd, 0, 1, &scissor);

    const VkShaderStageFlags stages = VK_SHADER_STAGE_VERTEX_BIT | VK_SHADER_STAGE_FRAGMENT_BIT;
    PushConstants push{};
    push.matrix = viewProj;
    push.eye = glm::vec4(scene.eye, 1.0f);
    push.time = scene.time;
    // Bound once: the sky's layout and ours share set 0 and the push range,
    // so later pipeline binds keep it.
    vkCmdBindDescriptorSets(cmd, VK_PIPELINE_BIND_POINT_GRAPHICS, pipelineLayout, 0, 1,
                            &descriptorSets[f], 0, nullptr);
    const VkDeviceSize zero = 0;
    // The world's geometry, vertices first to first + count of each stream
    // with the pipeline given for it: the one place a pass draws the world.
    // A stream's kept triangles (whole ones, all occluders) go first, as the
    // scene built them ahead of its list.
    auto drawWorld = [&](auto&& range, bool withKept, auto&& pipelineFor) {
        for (int s = 0; s < StreamCount; ++s) {
            uint32_t first = 0, count = 0;
            range(s, first, count);
            const bool kept = withKept && keptDrawn(scene, s);
            if (!count && !kept)
                continue;
            vkCmdBindPipeline(cmd, VK_PIPELINE_BIND_POINT_GRAPHICS, pipelineFor(s));
            push.stream = float(s);
            vkCmdPushConstants(cmd, pipelineLayout, stages, 0, sizeof push, &push);
            if (kept)
                recordKept(cmd, scene, s);
            if (!count)
                continue;
            vkCmdBindVertexBuffers(cmd, 0, 1, &streamBuffers[f][s].buffer, &zero);
            vkCmdDraw(cmd, count, 1, first, 0);
        }
    };
    auto whole = [&](int s, uint32_t& first, uint32_t& count) { first = 0, count = drawn[s]; };
    auto occluders = [&](int s, uint32_t& first, uint32_t& count) { first = 0, count = occluding[s]; };
    auto rest = [&](int s, uint32_t& first, uint32_t& count) { first = occluding[s], count = drawn[s] - occluding[s]; };
    if (referenceDrawing) {
        if (!scene.underwater && inFrame(Pass::Sky))
            sky.draw(cmd, pipelineLayout, push, extent, nullptr);
        if (inFrame(Pass::Shading))
            drawWorld(whole, true, [&](int) { return worldPipeline; });
    } else {
        // lavapipe pays for every shaded fragment, hidden or not: the depth
        // pass leaves one (EQUAL) per pixel for the shading pass. What it
        // leaves out is shaded first, so that it hides what lies behind it
        // from the EQUAL draws.
        if (inFrame(Pass::Depth))
            drawWorld(occluders, true, [&](int) { return depthPipeline; });
        const size_t points = scene.pointLights.size(), spots = scene.spotLights.size();
        if (inFrame(Pass::Shading)) {
            drawWorld(rest, false, [&](int s) { return shadingPipeline(s, points, spots, true); });
            drawWorld(occluders, true, [&](int s) { return shadingPipeline(s, points, spots); });
        }
        // The sky lies at the far plane, where the world never writes depth:
        // drawn last it shows the same image, shading only the pixels the
        // world left uncovered.
        if (!scene.underwater && inFrame(Pass::Sky))
            sky.draw(cmd, pipelineLayout, push, extent, nullptr, true);
    }
    if (uiCount && inFrame(Pass::Overlay)) {
        PushConstants p2{};
        p2.matrix = pixelOrtho(float(extent.width), float(extent.height));
        vkCmdBindPipeline(cmd, VK_PIPELINE_BIND_POINT_GRAPHICS, uiPipeline);
        vkCmdPushConstants(cmd, pipelineLayout, stages, 0, sizeof p2, &p2);
        vkCmdBindVertexBuffers(cmd, 0, 1, &streamBuffers[f][5].buffer, &zero);
        vkCmdDraw(cmd, uiCount, 1, 0, 0);
    }
    vkCmdEndRendering(cmd);

    // Screenshots only from swapchains whose pixels we can read back.
    VkBuffer shotBuffer = VK_NULL_HANDLE;
    vkcore::Allocation shotMem = nullptr;
    void* shotMapped = nullptr;
    if (!screenshotRequest.empty() &&
        (!screenshotFormat(swapchain.format) || !(swapchain.usage & VK_IMAGE_USAGE_TRANSFER_SRC_BIT))) {
        std::fprintf(stderr, "screenshot: %s not taken: the swapchain images cannot be read back\n",
                     screenshotRequest.c_str());
        lastScreenshot = screenshotRequest;
        lastScreenshotOk = false;
        screenshotRequest.clear();
    }
    if (!screenshotRequest.empty()) {
        vkcore::AllocationInfo info;
        context.createBuffer(uint64_t(extent.width) * extent.height * 4, VK_BUFFER_USAGE_TRANSFER_DST_BIT,
                             vkcore::AllocMapped | vkcore::AllocHostRandom, shotBuffer, shotMem, &info);
        shotMapped = info.mapped;
        vkcore::imageBarrier(cmd, image, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL,
                             VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL,
                             VK_PIPELINE_STAGE_2_COLOR_ATTACHMENT_OUTPUT_BIT,
                             VK_ACCESS_2_COLOR_ATTACHMENT_WRITE_BIT, VK_PIPELINE_STAGE_2_TRANSFER_BIT,
                             VK_ACCESS_2_TRANSFER_READ_BIT, VK_IMAGE_ASPECT_COLOR_BIT);
        VkBufferImageCopy region{};
        region.imageSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
        region.imageExtent = {extent.width, extent.height, 1};
        vkCmdCopyImageToBuffer(cmd, image, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, shotBuffer, 1, &region);
        // Make the copy visible to the host reads after the fence.
        VkBufferMemoryBarrier2 hb{VK_STRUCTURE_TYPE_BUFFER_MEMORY_BARRIER_2};
        hb.srcStageMask = VK_PIPELINE_STAGE_2_TRANSFER_BIT;
        hb.srcAccessMask = VK_ACCESS_2_TRANSFER_WRITE_BIT;
        hb.dstStageMask = VK_PIPELINE_STAGE_2_HOST_BIT;
        hb.dstAccessMask = VK_ACCESS_2_HOST_READ_BIT;
        hb.srcQueueFamilyIndex = hb.dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
        hb.buffer = shotBuffer;
        hb.offset = 0;
        hb.size = VK_WHOLE_SIZE;
        VkDependencyInfo dep{VK_STRUCTURE_TYPE_DEPENDENCY_INFO};
        dep.bufferMemoryBarrierCount = 1;
        dep.pBufferMemoryBarriers = &hb;
        vkCmdPipelineBarrier2(cmd, &dep);
        vkcore::imageBarrier(cmd, image, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, VK_IMAGE_LAYOUT_PRESENT_SRC_KHR,
                             VK_PIPELINE_STAGE_2_TRANSFER_BIT, VK_ACCESS_2_TRANSFER_READ_BIT,
                             VK_PIPELINE_STAGE_2_BOTTOM_OF_PIPE_BIT, VK_ACCESS_2_NONE,
                             VK_IMAGE_ASPECT_COLOR_BIT);
    } else {
        vkcore::imageBarrier(cmd, image, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL,
                             VK_IMAGE_LAYOUT_PRESENT_SRC_KHR,
                             VK_PIPELINE_STAGE_2_COLOR_ATTACHMENT_OUTPUT_BIT,
                             VK_ACCESS_2_COLOR_ATTACHMENT_WRITE_BIT, VK_PIPELINE_STAGE_2_BOTTOM_OF_PIPE_BIT,
                             VK_ACCESS_2_NONE, VK_IMAGE_ASPECT_COLOR_BIT);
    }
    lastFrameCpuSeconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - cpuStart).count() - fi.fenceWait;

    // The last frame is presented only now, this one recorded: lavapipe's
    // present waits until the GPU has drawn, so the caller's work between
    // two frames (the scene, the HUD) runs while it draws, not before.
    const auto presentStart = std::chrono::steady_clock::now();
    const VkResult presented = frames.presentPending(context, swapchain);
    frames.submit(context);
    lastPresentSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - presentStart).count();
    if (shotBuffer)
        takeScreenshot(fi, shotBuffer, shotMem, shotMapped);

    resizePending = window.takeResized() || resizePending;
    if (presented != VK_SUCCESS || resizePending)
        recreateSwapchain(window);
}

} // namespace render
